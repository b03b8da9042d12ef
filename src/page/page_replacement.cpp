// The page replacement's protocol, written once: the steps of open() and
// commit() in the order page_replacement.h gives them. Each step belongs to
// one concept, whose platform sources do it.

#include "page/page_replacement.h"

#include <string>
#include <utility>

#include "page/file_flags.h"
#include "page/interrupt_cleanup.h"
#include "page/locked_page.h"
#include "page/page_metadata.h"
#include "page/scratch_file.h"

namespace {
// One run, one thread: set by commit() as its steps are done.
ReplacementProgress gProgress = ReplacementProgress::untouched;
}  // namespace

ReplacementProgress replacementProgress() noexcept {
  return gProgress;
}

struct PageReplacement::Parts {
  LockedPage page;  // destroyed last: the others use its folder
  PageMetadata metadata;
  ScratchFile scratch;
  bool sharePageBlocks;
};

PageReplacement::PageReplacement(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
PageReplacement::PageReplacement(PageReplacement&&) noexcept = default;
PageReplacement& PageReplacement::operator=(PageReplacement&&) noexcept = default;
PageReplacement::~PageReplacement() = default;  // the scratch file discards itself

Expected<PageReplacement> PageReplacement::open(const std::string& pagePath,
                                                const ReplacementSettings& settings) {
  const auto deadline = std::chrono::steady_clock::now() + settings.lockTimeout;
  Expected<LockedPage> page = LockedPage::openAndLock(pagePath, deadline);  // steps 1 and 2
  if (!page.ok()) return page.status();
  Expected<PageMetadata> metadata = PageMetadata::of(*page);  // step 3
  if (!metadata.ok()) return metadata.status();
  Status status = flagsAllowReplacement(*page);  // step 4
  if (!status.ok()) return status;
  status = ScratchFile::sweepLeftovers(*page);
  if (!status.ok()) return status;
  Expected<ScratchFile> scratch = ScratchFile::create(*page, *metadata);
  if (!scratch.ok()) return scratch.status();
  return PageReplacement(std::unique_ptr<Parts>(new Parts{
      std::move(*page), std::move(*metadata), std::move(*scratch), settings.sharePageBlocks}));
}

Expected<std::size_t> PageReplacement::read(std::span<char> buffer) {
  return parts_->page.read(buffer);
}

Status PageReplacement::write(std::string_view bytes) {
  return parts_->scratch.write(bytes);
}

Expected<bool> PageReplacement::sharePagePrefix(std::uint64_t length) {
  return parts_->scratch.sharePagePrefix(parts_->page, length, parts_->sharePageBlocks);
}

Status PageReplacement::unchanged() const {
  return parts_->page.unchanged();
}

std::uint64_t PageReplacement::linkCount() const {
  return parts_->page.stamp().links;
}

Committed PageReplacement::commit() && {
  const std::unique_ptr<Parts> parts = std::move(parts_);
  ScratchFile& scratch = parts->scratch;
  Committed done;
  done.status = parts->metadata.giveTo(scratch.handle(), scratch.name());  // step 5
  if (done.status.ok()) {
    if (std::string lost = parts->metadata.notKept(scratch.handle()); !lost.empty()) {
      done.warnings.push_back(std::move(lost));
    }
    done.status = scratch.sync();  // step 6
  }
  // Another program may have changed the page since the pass read it;
  // replacing it now would lose that change.
  if (done.status.ok()) done.status = parts->page.unchanged();  // step 7
  if (!done.status.ok()) return done;
  parts->page.letGoForRename();
  {
    InterruptHold hold;  // step 8
    done.status = scratch.keepAs(parts->page);
    if (done.status.ok()) hold.forGood();
  }
  if (!done.status.ok()) return done;  // the scratch file is discarded as parts goes
  gProgress = ReplacementProgress::replaced;
  if (parts->page.changedBeforeRename()) {
    done.warnings.push_back(parts->page.name() +
                            " was changed by another program while it was being replaced; "
                            "that change may be lost");
  }
  done.status = parts->page.syncFolder();  // step 9, before the lock is let go with parts
  if (done.status.ok()) gProgress = ReplacementProgress::durable;
  return done;
}

void PageReplacement::discard() && noexcept {
  parts_.reset();
}

// The replacement's protocol, written once: the steps of open() and
// commit() in the order replacement.h gives them, and every decision they
// take. Each step's calls belong to one concept, whose platform sources
// make them on the one native state.

#include "replace/replacement.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "replace/content_hash.h"
#include "replace/file_metadata.h"
#include "replace/interrupt_cleanup.h"
#include "replace/locked_file.h"
#include "replace/native_state.h"
#include "replace/scratch_file.h"

namespace {

using namespace std::chrono_literals;

// One run, one thread: set by commit() as its steps are done.
ReplacementProgress gProgress = ReplacementProgress::untouched;

// How long a rename refused for a moment is tried again, and the pauses
// between the tries.
constexpr auto kRenameRetries = 2000ms;
constexpr auto kFirstPause = 10ms;
constexpr auto kLongestPause = 250ms;

// A racy page is read again in pieces of this size.
constexpr std::size_t kCheckBufferSize = 1 << 16;

Status changedWhileRead(const LockedFile& page) {
  return Status::failure(Status::Code::pageChanged,
                         page.name() + " was changed by another program while it was read");
}

Status movedWhileReplaced(const LockedFile& page) {
  return Status::failure(
      Status::Code::pageChanged,
      page.name() + " was moved or removed by another program while it was replaced");
}

Status changedWhileReplaced(const LockedFile& page) {
  return Status::failure(Status::Code::pageChanged,
                         page.name() + " was changed by another program while it was replaced");
}

}  // namespace

ReplacementProgress replacementProgress() noexcept {
  return gProgress;
}

struct Replacement::Parts {
  ReplacementSettings settings;
  NativeStatePtr state;  // destroyed after the concepts below, which use it
  LockedFile page;
  FileMetadata metadata;
  ScratchFile scratch;
  bool racy = false;  // may change within one step of its times: its bytes are checked
  ContentHash read;   // of what read() gave, for a racy page
  std::vector<char> checkBuffer;
  std::vector<std::string> warnings;  // of open(), for the new page

  // The locked page's bytes are still those read() gave.
  Expected<bool> sameBytes();
  // Step 7: the page's name gives the locked page, unchanged since stamped.
  Status unchanged(bool withBytes);
  // What the page's name gave, now swapped out to the scratch name, is the
  // locked page, unchanged, with its metadata.
  Status swappedOutUnchanged();
  // Step 8, and what it tells of a change after step 7.
  Status replace(std::vector<std::string>* warnings);
  Status swap(ScratchFile::Swap how, std::vector<std::string>* warnings);
  Status rename(std::vector<std::string>* warnings);
  Status renameWithRetries();
  Status afterRename(std::vector<std::string>* warnings);
  void warnIfWritten(std::vector<std::string>* warnings);
};

// The scratch file's shared prefix is the page as it was when cloned,
// before the pass read it: it must be the page's bytes too.
Expected<bool> Replacement::Parts::sameBytes() {
  ContentHash now;
  checkBuffer.resize(2 * kCheckBufferSize);
  const std::span<char> pageBytes(checkBuffer.data(), kCheckBufferSize);
  const std::span<char> sharedBytes(checkBuffer.data() + kCheckBufferSize, kCheckBufferSize);
  const std::uint64_t shared = scratch.sharedLength();
  for (std::uint64_t offset = 0;;) {
    const Expected<std::size_t> got = page.readAt(offset, pageBytes);
    if (!got.ok()) return got.status();
    if (*got == 0) return now == read && offset >= shared;
    const std::string_view bytes(pageBytes.data(), *got);
    now.add(bytes);
    if (offset < shared) {
      const std::size_t compared =
          static_cast<std::size_t>(std::min<std::uint64_t>(*got, shared - offset));
      const Expected<std::size_t> held = scratch.readAt(offset, sharedBytes.first(compared));
      if (!held.ok()) return held.status();
      if (*held != compared ||
          bytes.substr(0, compared) != std::string_view(sharedBytes.data(), compared)) {
        return false;
      }
    }
    offset += *got;
  }
}

Status Replacement::Parts::unchanged(bool withBytes) {
  const Expected<FileStamp> now = page.stampNow();
  if (!now.ok()) return now.status();
  const FileStamp& then = page.stamp();
  const Expected<FileIdentity> named = page.identityOfName();
  const bool same = named.ok() && *named == then.identity && now->identity == then.identity &&
                    now->size == then.size && now->modified == then.modified &&
                    now->changed == then.changed;
  if (!same) return changedWhileRead(page);
  if (withBytes && racy) {
    const Expected<bool> sameRead = sameBytes();
    if (!sameRead.ok()) return sameRead.status();
    if (!*sameRead) return changedWhileRead(page);
  }
  return Status::success();
}

// The swap itself set the change time of both files, so only the other
// signs of a change are left: identity, size, modification time and the
// metadata. Looked at in a few calls, without reading the page again: for
// that long the page's name gives the new page, and a program that writes
// the page then writes the file that a swap back would take away again.
Status Replacement::Parts::swappedOutUnchanged() {
  const Expected<FileIdentity> swappedOut = scratch.identityOfName();
  const Expected<FileStamp> now = page.stampNow();
  if (!swappedOut.ok()) return swappedOut.status();
  if (!now.ok()) return now.status();
  const FileStamp& then = page.stamp();
  if (*swappedOut != then.identity || now->size != then.size || now->modified != then.modified ||
      !metadata.stillOn(page.handle())) {
    return changedWhileReplaced(page);
  }
  return Status::success();
}

Status Replacement::Parts::replace(std::vector<std::string>* warnings) {
  InterruptHold hold;
  const Expected<ScratchFile::Swap> swapped = scratch.swapWithTarget(page);
  const Status status = !swapped.ok()                               ? swapped.status()
                        : *swapped == ScratchFile::Swap::cannotSwap ? rename(warnings)
                                                                    : swap(*swapped, warnings);
  // The page's name gives the new page for good: no signal may end the run
  // now, nor remove what the scratch name gives.
  if (gProgress == ReplacementProgress::replaced) hold.forGood();
  return status;
}

Status Replacement::Parts::swap(ScratchFile::Swap how, std::vector<std::string>* warnings) {
  // Another program moved the page away: it must not come back here.
  if (how == ScratchFile::Swap::noTarget) return movedWhileReplaced(page);
  gProgress = ReplacementProgress::replaced;
  if (const Status same = swappedOutUnchanged(); !same.ok()) {
    const Status back = scratch.swapBack(page);
    if (!back.ok()) {
      // The page holds the new content, and what the other program left
      // stays under the scratch name, which is no longer ours to remove
      // but looks to the next run's sweep like a leftover of its own.
      return Status::failure(Status::Code::notDurable,
                             same.message() + ", and " + back.message() + ": " + page.name() +
                                 " holds " + settings.newContent +
                                 "; the other program's version is left as " + scratch.name() +
                                 ", which the next run removes: move it elsewhere to keep it");
    }
    gProgress = ReplacementProgress::untouched;
    return same;
  }
  if (const Status removed = scratch.removeSwappedOut(); !removed.ok()) {
    warnings->push_back(removed.message() + "; the next run removes it");
  }
  warnIfWritten(warnings);
  return Status::success();
}

Status Replacement::Parts::rename(std::vector<std::string>* warnings) {
  const Status status = renameWithRetries();
  if (!status.ok()) return status;
  gProgress = ReplacementProgress::replaced;
  return afterRename(warnings);
}

// Each new try follows step 7 on the page opened by its name again, so a
// change the page's holder made meanwhile is never renamed over.
Status Replacement::Parts::renameWithRetries() {
  auto pause = kFirstPause;
  std::chrono::milliseconds waited{0};
  for (;;) {
    page.letGoForRename();
    const ScratchFile::RenameTry tried = scratch.renameOverTarget(page);
    if (tried.outcome == ScratchFile::Renamed::renamed) return Status::success();
    if (tried.outcome == ScratchFile::Renamed::refused || waited >= kRenameRetries) {
      return tried.why;
    }
    std::this_thread::sleep_for(pause);
    waited += pause;
    pause = std::min(pause * 2, kLongestPause);
    if (Status again = page.openAgain(); !again.ok()) return again;
    if (Status same = unchanged(true); !same.ok()) {
      return same.code() == Status::Code::pageChanged ? changedWhileReplaced(page) : same;
    }
  }
}

// Only a page still held open can tell what happened to it after a rename:
// its size, times, metadata and, for a racy page, its bytes as they were.
// Nothing tells a page that another program moved away, or saved anew by a
// rename, from one the rename replaced: the link count that would tell the
// first also stays where the page gained a name meanwhile, and where NFS
// keeps the open old page under a name of its own, so the new page is
// never taken back from the page's name on that sign.
Status Replacement::Parts::afterRename(std::vector<std::string>* warnings) {
  if (!page.held()) return Status::success();
  if (!metadata.stillOn(page.handle())) {
    warnings->push_back(page.name() +
                        " had its owner, permissions or attributes changed by another program "
                        "while it was being replaced; that change is lost");
  }
  warnIfWritten(warnings);
  return Status::success();
}

void Replacement::Parts::warnIfWritten(std::vector<std::string>* warnings) {
  const Expected<FileStamp> now = page.stampNow();
  bool written =
      now.ok() && (now->size != page.stamp().size || now->modified != page.stamp().modified);
  if (!written && racy) {
    const Expected<bool> sameRead = sameBytes();
    written = sameRead.ok() && !*sameRead;
  }
  if (written) {
    warnings->push_back(page.name() +
                        " was changed by another program while it was being replaced; "
                        "that change is lost");
  }
}

Replacement::Replacement(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Replacement::Replacement(Replacement&&) noexcept = default;
Replacement& Replacement::operator=(Replacement&&) noexcept = default;
Replacement::~Replacement() = default;  // the scratch file discards itself

namespace {

// Readable by no more accounts than the page from its first byte.
Expected<ScratchFile> createScratch(NativeState& state, const LockedFile& page,
                                    const FileMetadata& metadata) {
  Expected<ScratchFile> scratch = ScratchFile::create(state, page, false);
  if (!scratch.ok() || metadata.keptAtCreationBy(scratch->handle())) return scratch;
  scratch->discard();
  return ScratchFile::create(state, page, true);
}

}  // namespace

Expected<Replacement> Replacement::open(const std::string& path,
                                        const ReplacementSettings& settings) {
  const auto deadline = std::chrono::steady_clock::now() + settings.lockTimeout;
  NativeStatePtr state = makeNativeState(settings);
  Expected<LockedFile> page = LockedFile::openAndLock(*state, path, deadline);  // steps 1 and 2
  if (!page.ok()) return page.status();
  Expected<FileMetadata> metadata = FileMetadata::of(*state, *page);  // step 3
  if (!metadata.ok()) return metadata.status();
  Status status = page->allowsReplacement();  // step 4
  if (!status.ok()) return status;
  status = ScratchFile::sweepLeftovers(*state, *page);
  if (!status.ok()) return status;
  Expected<ScratchFile> scratch = createScratch(*state, *page, *metadata);
  if (!scratch.ok()) return scratch.status();
  std::vector<std::string> warnings;
  if (std::string lost = metadata->giveFlagsTo(scratch->handle()); !lost.empty()) {
    warnings.push_back(std::move(lost));
  }
  status = scratch->lockAsNextTarget();
  if (!status.ok()) return status;
  const bool racy = page->stamp().modified >= scratch->created().modified;
  return Replacement(std::unique_ptr<Parts>(new Parts{settings,
                                                      std::move(state),
                                                      std::move(*page),
                                                      std::move(*metadata),
                                                      std::move(*scratch),
                                                      racy,
                                                      ContentHash(),
                                                      {},
                                                      std::move(warnings)}));
}

Expected<std::size_t> Replacement::read(std::span<char> buffer) {
  Expected<std::size_t> got = parts_->page.read(buffer);
  if (got.ok() && parts_->racy) parts_->read.add(std::string_view(buffer.data(), *got));
  return got;
}

Status Replacement::write(std::string_view bytes) {
  return parts_->scratch.write(bytes);
}

Expected<bool> Replacement::shareTargetPrefix(std::uint64_t length) {
  return parts_->scratch.shareTargetPrefix(parts_->page, length, parts_->settings.shareBlocks);
}

Status Replacement::unchanged() const {
  return parts_->unchanged(false);
}

std::uint64_t Replacement::linkCount() const {
  return parts_->page.stamp().links;
}

Committed Replacement::commit() && {
  const std::unique_ptr<Parts> parts = std::move(parts_);
  ScratchFile& scratch = parts->scratch;
  Committed done;
  done.warnings = std::move(parts->warnings);
  done.status = parts->metadata.giveTo(scratch.handle(), scratch.name());  // step 5
  if (done.status.ok()) {
    if (std::string lost = parts->metadata.notKept(scratch.handle()); !lost.empty()) {
      done.warnings.push_back(std::move(lost));
    }
    done.status = scratch.sync();  // step 6
  }
  // Another program may have changed the page since the pass read it;
  // replacing it now would lose that change.
  if (done.status.ok()) done.status = parts->unchanged(true);          // step 7
  if (done.status.ok()) done.status = parts->replace(&done.warnings);  // step 8
  // Failed before the page took the new content: the scratch file is
  // discarded as parts goes.
  if (!done.status.ok()) return done;
  done.status = parts->page.syncFolder();  // step 9, before the lock is let go with parts
  if (done.status.ok()) gProgress = ReplacementProgress::durable;
  return done;
}

void Replacement::discard() && noexcept {
  parts_.reset();
}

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
  Status swapOrRename(std::vector<std::string>* warnings);
  Status swap(ScratchFile::Swap how, std::vector<std::string>* warnings);
  Status rename(std::vector<std::string>* warnings);
  Status renameWithRetries();
  Status afterRename(std::vector<std::string>* warnings);
  void warnIfWritten(std::vector<std::string>* warnings);
  // Step 8 where the page is moved aside through its own handle.
  Status handOver(std::vector<std::string>* warnings);
  Status moveAsideWithRetries();
  Status movedAsideUnchanged();
  Status putBack(const Status& why);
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
  const Status status = LockedFile::movesAside() ? handOver(warnings) : swapOrRename(warnings);
  // The page's name gives the new page for good: no signal may end the run
  // now, nor remove what the scratch name gives.
  if (gProgress == ReplacementProgress::replaced) hold.forGood();
  return status;
}

Status Replacement::Parts::swapOrRename(std::vector<std::string>* warnings) {
  const Expected<ScratchFile::Swap> swapped = scratch.swapWithTarget(page);
  if (!swapped.ok()) return swapped.status();
  return *swapped == ScratchFile::Swap::cannotSwap ? rename(warnings) : swap(*swapped, warnings);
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

// The page is held from step 1 on, and never let go before the new page
// has its name: a program that waits for it would act in that moment, and
// a rename over the page would undo what it did. So the page itself moves
// aside, through the handle that holds it, and the new page takes the name
// that is then free, replacing nothing. Whatever took the name in between
// is another program's and stays; the old page is then kept where it was
// moved. A run that ends between the two moves leaves no page at the name
// and the old page aside, which the next run puts back (open()).
Status Replacement::Parts::handOver(std::vector<std::string>* warnings) {
  if (Status moved = moveAsideWithRetries(); !moved.ok()) return moved;
  // Share modes hold back other programs of the same system only; one
  // that ignores them (a program outside Wine) may have changed the page,
  // or put another file at its name, which would then be what moved.
  if (Status same = movedAsideUnchanged(); !same.ok()) return putBack(same);
  const LockedFile::MoveTry named = scratch.takeTargetsName(page);
  if (named.outcome == LockedFile::Moved::nameTaken) {
    return Status::failure(Status::Code::pageChanged,
                           "another program put a new " + page.name() +
                               " in its place while it was replaced; the old " + settings.noun +
                               " is kept as " + page.movedAsideName());
  }
  if (named.outcome != LockedFile::Moved::moved) return putBack(named.why);
  gProgress = ReplacementProgress::replaced;
  if (Status removed = page.removeMovedAside(); !removed.ok()) {
    warnings->push_back(removed.message() + "; remove it if you do not need it");
  }
  return Status::success();
}

// Refused for a moment where a program holds the page without sharing its
// deletion, as an open that shares nothing does.
Status Replacement::Parts::moveAsideWithRetries() {
  auto pause = kFirstPause;
  std::chrono::milliseconds waited{0};
  for (;;) {
    const LockedFile::MoveTry tried = page.moveAside();
    if (tried.outcome == LockedFile::Moved::moved) return Status::success();
    if (tried.outcome != LockedFile::Moved::refusedForNow || waited >= kRenameRetries) {
      return tried.why;
    }
    std::this_thread::sleep_for(pause);
    waited += pause;
    pause = std::min(pause * 2, kLongestPause);
  }
}

// The move changed the page's change time, so the other signs of a change
// are left: the name moved to gives the locked file, of the stamped size
// and modification time, with its metadata and, for a racy page, its
// bytes.
Status Replacement::Parts::movedAsideUnchanged() {
  const Expected<FileIdentity> moved = page.identityMovedAside();
  const Expected<FileStamp> now = page.stampNow();
  if (!now.ok()) return now.status();
  const FileStamp& then = page.stamp();
  if (!moved.ok() || *moved != then.identity || now->identity != then.identity ||
      now->size != then.size || now->modified != then.modified ||
      !metadata.stillOn(page.handle())) {
    return changedWhileReplaced(page);
  }
  if (racy) {
    const Expected<bool> sameRead = sameBytes();
    if (!sameRead.ok()) return sameRead.status();
    if (!*sameRead) return changedWhileReplaced(page);
  }
  return Status::success();
}

// What moved aside goes back to its name, so the run fails as if it had
// never moved (a change is then read again). A name taken meanwhile is
// another program's: both files stay, and both are named.
Status Replacement::Parts::putBack(const Status& why) {
  const LockedFile::MoveTry back = page.putBack();
  if (back.outcome == LockedFile::Moved::moved) return why;
  if (back.outcome == LockedFile::Moved::nameTaken) {
    return Status::failure(Status::Code::failed,
                           why.message() + ", and another program put a new " + page.name() +
                               " at its name meanwhile: that version is kept as " + page.name() +
                               ", and the " + settings.noun + " as it was is kept as " +
                               page.movedAsideName());
  }
  return Status::failure(Status::Code::failed,
                         why.message() + ", and it could not be put back: " + back.why.message() +
                             "; it is kept as " + page.movedAsideName() + ": rename it to " +
                             page.name() + " to keep it");
}

Replacement::Replacement(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Replacement::Replacement(Replacement&&) noexcept = default;
Replacement& Replacement::operator=(Replacement&&) noexcept = default;
Replacement::~Replacement() = default;  // the scratch file discards itself

namespace {

Status severalMovedAside(const std::string& path, const std::vector<std::string>& aside,
                         const std::string& noun) {
  std::string names;
  for (const std::string& name : aside) names += (names.empty() ? "" : ", ") + name;
  return Status::failure(Status::Code::pageNotOpened,
                         "cannot open " + path +
                             ": it is missing, and runs that did not finish "
                             "left " +
                             std::to_string(aside.size()) + " earlier versions of the " + noun +
                             " beside it (" + names + "); rename the one to keep to " + path);
}

// Steps 1 and 2, and before anything else what a run left that ended
// between the two moves of a hand-over (killed, or by a power cut): no
// file at the page's name, and the old page moved aside. That file is
// locked, as its run locked it, and put back. A live run that is between
// its two moves holds that lock, and has removed the file once it lets
// go; the page's name, which then gives its new page, is opened again, as
// it is where a file took the name since it was opened (a few times: a
// file that cannot be opened at all also gives the name). Of several
// files moved aside none is chosen.
Expected<LockedFile> openAndLockPage(NativeState& state, const std::string& path,
                                     LockedFile::Deadline deadline) {
  constexpr int kOpensAgain = 10;
  for (int opensAgain = kOpensAgain;;) {
    Expected<LockedFile> page = LockedFile::openAndLock(state, path, deadline);
    if (page.ok() || page.status().code() != Status::Code::pageNotOpened) return page;
    const Expected<LockedFile::MovedAside> aside = LockedFile::movedAsideFrom(state, path);
    if (!aside.ok()) return aside.status();
    if (aside->openAgain && opensAgain-- > 0) continue;
    const std::vector<std::string>& paths = aside->paths;
    if (paths.empty()) return page;
    if (paths.size() > 1) return severalMovedAside(path, paths, settingsOf(state).noun);
    Expected<LockedFile> old = LockedFile::openAndLock(state, paths.front(), deadline);
    if (!old.ok() && old.status().code() != Status::Code::pageNotOpened) return old.status();
    if (old.ok()) {
      old->wasMovedAsideFrom(path);
      const LockedFile::MoveTry back = old->putBack();
      if (back.outcome == LockedFile::Moved::moved) return old;
      if (back.outcome != LockedFile::Moved::nameTaken) return back.why;
    }
    if (std::chrono::steady_clock::now() >= deadline) return page;
  }
}

// Old versions that a run moved aside and could not remove (it ended
// right after the new page took the name) are never a leftover to sweep:
// someone may want one. Named, they are the user's to remove.
Expected<std::vector<std::string>> olderVersionsBeside(const LockedFile& page) {
  Expected<std::vector<std::string>> aside = page.movedAsideBeside();
  if (!aside.ok()) return aside;
  for (std::string& name : *aside) {
    name += " holds an earlier version of " + page.name() + ", which a run moved aside and " +
            "did not remove; remove it if you do not need it";
  }
  return aside;
}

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
  Expected<LockedFile> page = openAndLockPage(*state, path, deadline);  // steps 1 and 2
  if (!page.ok()) return page.status();
  Expected<FileMetadata> metadata = FileMetadata::of(*state, *page);  // step 3
  if (!metadata.ok()) return metadata.status();
  Status status = page->allowsReplacement();  // step 4
  if (!status.ok()) return status;
  status = ScratchFile::sweepLeftovers(*state, *page);
  if (!status.ok()) return status;
  Expected<std::vector<std::string>> warnings = olderVersionsBeside(*page);
  if (!warnings.ok()) return warnings.status();
  Expected<ScratchFile> scratch = createScratch(*state, *page, *metadata);
  if (!scratch.ok()) return scratch.status();
  if (std::string lost = metadata->giveFlagsTo(scratch->handle()); !lost.empty()) {
    warnings->push_back(std::move(lost));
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
                                                      std::move(*warnings)}));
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

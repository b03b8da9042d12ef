// The replacement's protocol, written once: the steps of open() and
// commit() in the order replacement.h gives them, and every decision they
// take. Each step's calls belong to one concept, whose platform sources
// make them on the one native state.

#include "replace/replacement.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "replace/backoff.h"
#include "replace/backup_name.h"
#include "replace/content_hash.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/file_metadata.h"
#include "replace/interrupt_cleanup.h"
#include "replace/locked_file.h"
#include "replace/native_state.h"
#include "replace/scratch_file.h"

namespace {

// One run, one thread: set by commit() as its steps are done.
ReplacementProgress gProgress = ReplacementProgress::untouched;

// A racy page is read again in pieces of this size.
constexpr std::size_t kCheckBufferSize = 1 << 16;

}  // namespace

ReplacementProgress replacementProgress() noexcept {
  return gProgress;
}

ReplaceStatus& ReplaceStatus::at(ReplaceStep step, const std::string& target) {
  if (failure_) {
    if (!failure_->step) failure_->step = step;
    if (failure_->target.empty()) failure_->target = target;
  }
  return *this;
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
  std::vector<ReplaceNotice> notices;  // of open(), for the new page
  // The scratch file's shared prefix as step 7 read it (racy pages only).
  std::optional<ContentHash> sharedPrefix;

  // The locked page's bytes are still those read() gave.
  ReplaceExpected<bool> sameBytes();
  // Where the page is racy: `changed` unless it still holds the bytes read.
  ReplaceStatus racyBytesUnchanged(const ReplaceStatus& changed);
  // Step 7: the page's name gives the locked page, unchanged since stamped.
  ReplaceStatus unchanged(bool withBytes);
  // What the page's name gave, now swapped out to the scratch name, is the
  // locked page, unchanged, with its metadata.
  ReplaceStatus swappedOutUnchanged();
  // Step 8, and what it tells of a change after step 7.
  ReplaceStatus replace(Committed* done);
  ReplaceStatus swap(ScratchFile::Swap how, const FileStamp& written, Committed* done);
  ReplaceStatus swapBack(const ReplaceStatus& change, const FileStamp& written, Committed* done);
  ReplaceStatus rename(Committed* done);
  ReplaceStatus swapOrRename(Committed* done);
  // Step 8 where the page is moved aside through its own handle.
  ReplaceStatus handOver(Committed* done);
  ReplaceStatus moveAsideWithRetries();
  ReplaceStatus movedAsideUnchanged();
  ReplaceStatus putBack(const ReplaceStatus& why);
  void afterRename(Committed* done);
  void noticeIfWritten(Committed* done);
  // The old page could not be removed or become the backup: where it is.
  void noticeOldLeft(bool backup, const std::string& where, const ReplaceStatus& why,
                     Committed* done) const;
  ReplaceNotice notice(ReplaceNotice::Kind kind) const { return ReplaceNotice(kind, page.name()); }
};

// The scratch file's shared prefix is the page as it was when cloned,
// before the pass read it: it must be the page's bytes too.
ReplaceExpected<bool> Replacement::Parts::sameBytes() {
  ContentHash now;
  checkBuffer.resize(2 * kCheckBufferSize);
  const std::span<char> pageBytes(checkBuffer.data(), kCheckBufferSize);
  const std::span<char> sharedBytes(checkBuffer.data() + kCheckBufferSize, kCheckBufferSize);
  const std::uint64_t shared = scratch.sharedLength();
  ContentHash prefix;
  for (std::uint64_t offset = 0;;) {
    const ReplaceExpected<std::size_t> got = page.readAt(offset, pageBytes);
    if (!got.ok()) return got.status();
    if (*got == 0) {
      if (offset >= shared) sharedPrefix = prefix;
      return now == read && offset >= shared;
    }
    const std::string_view bytes(pageBytes.data(), *got);
    now.add(bytes);
    if (offset < shared) {
      const std::size_t compared =
          static_cast<std::size_t>(std::min<std::uint64_t>(*got, shared - offset));
      const ReplaceExpected<std::size_t> held = scratch.readAt(offset, sharedBytes.first(compared));
      if (!held.ok()) return held.status();
      if (*held != compared ||
          bytes.substr(0, compared) != std::string_view(sharedBytes.data(), compared)) {
        return false;
      }
      prefix.add(bytes.substr(0, compared));
    }
    offset += *got;
  }
}

ReplaceStatus Replacement::Parts::racyBytesUnchanged(const ReplaceStatus& changed) {
  if (!racy) return ReplaceStatus::success();
  const ReplaceExpected<bool> sameRead = sameBytes();
  if (!sameRead.ok()) return sameRead.status();
  return *sameRead ? ReplaceStatus::success() : changed;
}

// The name, and the path to it through its links, give the locked page;
// its stamp is as taken; a racy page still holds the bytes read.
ReplaceStatus Replacement::Parts::unchanged(bool withBytes) {
  const ReplaceExpected<FileStamp> now = page.stampNow();
  if (!now.ok()) return now.status();
  const FileStamp& then = page.stamp();
  const ReplaceExpected<FileIdentity> named = page.identityOfName();
  const bool same = named.ok() && *named == then.identity && now->identity == then.identity &&
                    now->size == then.size && now->modified == then.modified &&
                    now->changed == then.changed && now->links == then.links;
  if (!same) return changedBy(ReplaceReason::changedWhileRead);
  const ReplaceExpected<bool> leads = page.pathLeadsHere();
  if (!leads.ok()) return leads.status();
  if (!*leads) return changedBy(ReplaceReason::changedWhileRead);
  if (!withBytes) return ReplaceStatus::success();
  return racyBytesUnchanged(changedBy(ReplaceReason::changedWhileRead));
}

// The swap itself set the change time of both files, so only the other
// signs of a change are left: identity, size, modification time, link
// count, the metadata and flags, the path's links, and a racy page's
// bytes. Meanwhile the page's name gives the new page, and a program that
// writes the page writes the file that a swap back takes away again: the
// swap back looks at that file too.
ReplaceStatus Replacement::Parts::swappedOutUnchanged() {
  const ReplaceStatus changed = changedBy(ReplaceReason::changedWhileReplaced);
  const ReplaceExpected<FileIdentity> swappedOut = scratch.identityOfName();
  const ReplaceExpected<FileStamp> now = page.stampNow();
  if (!swappedOut.ok()) return swappedOut.status();
  if (!now.ok()) return now.status();
  const FileStamp& then = page.stamp();
  if (*swappedOut != then.identity || now->size != then.size || now->modified != then.modified ||
      now->links != then.links || !metadata.stillOn(page.handle())) {
    return changed;
  }
  const ReplaceExpected<bool> leads = page.pathLeadsHere();
  if (!leads.ok()) return leads.status();
  if (!*leads) return changed;
  return racyBytesUnchanged(changed);
}

// Held the whole step: no signal ends the run between the two names'
// moves, nor, once the page's name gives the new page for good, at all.
ReplaceStatus Replacement::Parts::replace(Committed* done) {
  InterruptHold hold;
  const ReplaceStatus status = LockedFile::movesAside() ? handOver(done) : swapOrRename(done);
  if (gProgress == ReplacementProgress::replaced) hold.forGood();
  return status;
}

ReplaceStatus Replacement::Parts::swapOrRename(Committed* done) {
  if (ReplaceStatus held = scratch.markHeld(); !held.ok()) return held;
  const ReplaceExpected<FileStamp> written = scratch.stampNow();
  if (!written.ok()) return written.status();
  const ReplaceExpected<ScratchFile::Swap> swapped = scratch.swapWithTarget(page);
  if (!swapped.ok()) return swapped.status();
  if (*swapped == ScratchFile::Swap::cannotSwap) return rename(done);
  return swap(*swapped, *written, done);
}

ReplaceStatus Replacement::Parts::swap(ScratchFile::Swap how, const FileStamp& written,
                                       Committed* done) {
  // Another program moved the page away: it must not come back here.
  if (how == ScratchFile::Swap::noTarget) return changedBy(ReplaceReason::movedWhileReplaced);
  gProgress = ReplacementProgress::replaced;
  if (const ReplaceStatus same = swappedOutUnchanged(); !same.ok()) {
    return swapBack(same, written, done);
  }
  const bool backup = !page.backupName().empty();
  if (const ReplaceStatus gone =
          backup ? scratch.keepSwappedOutAsBackup() : scratch.removeSwappedOut();
      !gone.ok()) {
    noticeOldLeft(backup, scratch.name(), gone, done);
  }
  // What a program did to the old page between the last look and its
  // removal is lost: said where it shows.
  afterRename(done);
  return ReplaceStatus::success();
}

// What the page's name gave goes back, and the new page comes back out
// under the held name: unless a program wrote it meanwhile, it is this
// run's own and goes with the scratch file; if one did, it is kept and
// named.
ReplaceStatus Replacement::Parts::swapBack(const ReplaceStatus& change, const FileStamp& written,
                                           Committed* done) {
  const ReplaceStatus back = scratch.swapBack(page);
  if (!back.ok()) {
    // The page holds the new content, and what the other program left
    // stays under the held name, which no sweep removes.
    ReplaceFailure failure = back.failure();
    failure.outcome = ReplaceOutcome::notDurable;
    failure.cause = change.ok() ? ReplaceReason::system : change.failure().reason;
    failure.keptAs = scratch.name();
    return failure;
  }
  gProgress = ReplacementProgress::untouched;
  const ReplaceExpected<bool> own =
      scratch.holdsWhatWasWritten(written, sharedPrefix ? &*sharedPrefix : nullptr);
  if (!own.ok() || !*own) {
    scratch.keep();
    ReplaceNotice kept = notice(ReplaceNotice::Kind::otherChangeKept);
    kept.file = scratch.name();
    done->notices.push_back(std::move(kept));
  }
  return change;
}

// Where the names cannot be swapped, the last look comes right before the
// rename: what changes after it is lost, and said so where it can be told.
// A backup is a second name of the page, taken before the rename and
// given the backup's name after it, so that a run that fails leaves the
// backup as it was.
ReplaceStatus Replacement::Parts::rename(Committed* done) {
  if (ReplaceStatus same = unchanged(true); !same.ok()) return same;
  const bool backup = !page.backupName().empty();
  if (backup) {
    if (ReplaceStatus linked = page.linkForBackup(); !linked.ok()) return linked;
  }
  const ReplaceStatus status = scratch.renameOverTarget(page);
  if (!status.ok()) {
    page.dropBackupLink();
    return status;
  }
  gProgress = ReplacementProgress::replaced;
  if (backup) {
    if (const ReplaceStatus named = page.backupLinkTakesItsName(); !named.ok()) {
      noticeOldLeft(true, named.failure().file, named, done);
    }
  }
  afterRename(done);
  return ReplaceStatus::success();
}

// Only a page still held open can tell what happened to it after a rename:
// its size, times, metadata and, for a racy page, its bytes as they were.
// Nothing tells a page that another program moved away, or saved anew by a
// rename, from one the rename replaced: the link count that would tell the
// first also stays where the page gained a name meanwhile, and where NFS
// keeps the open old page under a name of its own, so the new page is
// never taken back from the page's name on that sign.
void Replacement::Parts::afterRename(Committed* done) {
  if (!page.held()) return;
  if (!metadata.stillOn(page.handle())) {
    done->notices.push_back(notice(ReplaceNotice::Kind::metadataChangeLost));
  }
  noticeIfWritten(done);
}

void Replacement::Parts::noticeIfWritten(Committed* done) {
  const ReplaceExpected<FileStamp> now = page.stampNow();
  bool written =
      now.ok() && (now->size != page.stamp().size || now->modified != page.stamp().modified);
  if (!written && racy) {
    const ReplaceExpected<bool> sameRead = sameBytes();
    written = sameRead.ok() && !*sameRead;
  }
  if (written) done->notices.push_back(notice(ReplaceNotice::Kind::contentChangeLost));
}

// The page is held from step 1 on, and never let go before the new page
// has its name: a program that waits for it would act in that moment, and
// a rename over the page would undo what it did. So the page itself moves
// aside, through the handle that holds it, and the new page takes the name
// that is then free, replacing nothing. Whatever took the name in between
// is another program's and stays; the old page is then kept where it was
// moved. A run that ends between the two moves leaves no page at the name
// and the old page aside, which the next run puts back (open()).
ReplaceStatus Replacement::Parts::handOver(Committed* done) {
  if (ReplaceStatus moved = moveAsideWithRetries(); !moved.ok()) return moved;
  // Share modes hold back other programs of the same system only; one
  // that ignores them (a program outside Wine) may have changed the page,
  // or put another file at its name, which would then be what moved.
  if (ReplaceStatus same = movedAsideUnchanged(); !same.ok()) return putBack(same);
  const LockedFile::MoveTry named = scratch.takeTargetsName(page);
  if (named.outcome == LockedFile::Moved::nameTaken) {
    ReplaceFailure taken = changedBy(ReplaceReason::nameTakenWhileReplaced).failure();
    taken.keptAs = page.movedAsideName();
    return taken;
  }
  if (named.outcome != LockedFile::Moved::moved) return putBack(named.why);
  gProgress = ReplacementProgress::replaced;
  const bool backup = !page.backupName().empty();
  const std::string aside = page.movedAsideName();
  if (const ReplaceStatus gone = backup ? page.keepMovedAsideAsBackup() : page.removeMovedAside();
      !gone.ok()) {
    noticeOldLeft(backup, aside, gone, done);
  }
  return ReplaceStatus::success();
}

// Refused for a moment where a program holds the page without sharing its
// deletion, as an open that shares nothing does.
ReplaceStatus Replacement::Parts::moveAsideWithRetries() {
  Backoff backoff(kRefusedForNowPauses, kRefusedForNowPatience);
  for (;;) {
    const LockedFile::MoveTry tried = page.moveAside();
    if (tried.outcome == LockedFile::Moved::moved) return ReplaceStatus::success();
    if (tried.outcome != LockedFile::Moved::refusedForNow || !backoff.pause()) return tried.why;
  }
}

// The move changed the page's change time, so the other signs of a change
// are left: the name moved to gives the locked file, of the stamped size,
// modification time and link count, with its metadata and, for a racy
// page, its bytes.
ReplaceStatus Replacement::Parts::movedAsideUnchanged() {
  const ReplaceStatus changed = changedBy(ReplaceReason::changedWhileReplaced);
  const ReplaceExpected<FileIdentity> moved = page.identityMovedAside();
  const ReplaceExpected<FileStamp> now = page.stampNow();
  if (!now.ok()) return now.status();
  const FileStamp& then = page.stamp();
  if (!moved.ok() || *moved != then.identity || now->identity != then.identity ||
      now->size != then.size || now->modified != then.modified || now->links != then.links ||
      !metadata.stillOn(page.handle())) {
    return changed;
  }
  return racyBytesUnchanged(changed);
}

// What moved aside goes back to its name, so the run fails as if it had
// never moved (a change is then read again). A name taken meanwhile is
// another program's: both files stay, and both are named.
ReplaceStatus Replacement::Parts::putBack(const ReplaceStatus& why) {
  const LockedFile::MoveTry back = page.putBack();
  if (back.outcome == LockedFile::Moved::moved) return why;
  ReplaceFailure failure = back.outcome == LockedFile::Moved::nameTaken
                               ? foundFailure(ReplaceReason::nameTakenWhileReplaced).failure()
                               : back.why.failure();
  failure.outcome = ReplaceOutcome::failed;
  failure.cause = why.ok() ? ReplaceReason::system : why.failure().reason;
  failure.keptAs = page.movedAsideName();
  failure.movedAside = true;
  return failure;
}

void Replacement::Parts::noticeOldLeft(bool backup, const std::string& where,
                                       const ReplaceStatus& why, Committed* done) const {
  ReplaceNotice left =
      notice(backup ? ReplaceNotice::Kind::backupNotMade : ReplaceNotice::Kind::oldNotRemoved);
  left.file = where;
  left.osError = why.ok() ? 0 : why.failure().osError;
  if (backup) left.detail = page.backupName();
  done->notices.push_back(std::move(left));
}

Replacement::Replacement(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Replacement::Replacement(Replacement&&) noexcept = default;
Replacement& Replacement::operator=(Replacement&&) noexcept = default;
Replacement::~Replacement() = default;  // the scratch file discards itself

namespace {

// Steps 1 and 2, and before anything else what a run left that ended
// between the two moves of a hand-over (killed, or by a power cut): no
// file at the page's name, and the old page moved aside. That file is
// locked, as its run locked it, and put back. A live run that is between
// its two moves holds that lock, and has removed the file once it lets
// go; the page's name, which then gives its new page, is opened again, as
// it is where a file took the name since it was opened (a few times: a
// file that cannot be opened at all also gives the name). Of several
// files moved aside none is chosen.
ReplaceExpected<LockedFile> openAndLockPage(NativeState& state, const std::string& path,
                                            LockedFile::Deadline deadline) {
  constexpr int kOpensAgain = 10;
  for (int opensAgain = kOpensAgain;;) {
    ReplaceExpected<LockedFile> page = LockedFile::openAndLock(state, path, deadline);
    if (page.ok() || page.status().outcome() != ReplaceOutcome::notOpened ||
        !LockedFile::movesAside()) {
      return page;
    }
    const ReplaceExpected<LockedFile::MovedAside> aside = LockedFile::movedAsideFrom(state, path);
    if (!aside.ok()) return aside.status();
    if (aside->openAgain && opensAgain-- > 0) continue;
    const std::vector<std::string>& paths = aside->paths;
    if (paths.empty()) return page;
    if (paths.size() > 1) {
      ReplaceFailure several =
          foundFailure(ReplaceReason::severalMovedAside, {}, ReplaceOutcome::notOpened).failure();
      for (const std::string& name : paths) {
        several.detail += (several.detail.empty() ? "" : ", ") + name;
      }
      return ReplaceStatus(several);
    }
    ReplaceExpected<LockedFile> old = LockedFile::openAndLock(state, paths.front(), deadline);
    if (!old.ok() && old.status().outcome() != ReplaceOutcome::notOpened) return old.status();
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
ReplaceStatus noticeOlderVersions(const LockedFile& page, std::vector<ReplaceNotice>* notices) {
  const ReplaceExpected<std::vector<std::string>> aside = page.movedAsideBeside();
  if (!aside.ok()) return aside.status();
  for (const std::string& name : *aside) {
    ReplaceNotice kept(ReplaceNotice::Kind::heldFileKept, page.name());
    kept.file = name;
    notices->push_back(std::move(kept));
  }
  return ReplaceStatus::success();
}

// Readable by no more accounts than the page from its first byte.
ReplaceExpected<ScratchFile> createScratch(NativeState& state, const LockedFile& page,
                                           const FileMetadata& metadata) {
  ReplaceExpected<ScratchFile> scratch = ScratchFile::create(state, page, false);
  if (!scratch.ok() || metadata.keptAtCreationBy(scratch->handle())) return scratch;
  scratch->discard();
  return ScratchFile::create(state, page, true);
}

}  // namespace

ReplaceExpected<Replacement> Replacement::open(const std::string& path,
                                               const ReplacementSettings& settings) {
  const auto deadline = std::chrono::steady_clock::now() + settings.lockTimeout;
  NativeStatePtr state = makeNativeState(settings);
  ReplaceExpected<LockedFile> page = openAndLockPage(*state, path, deadline);
  if (!page.ok()) return ReplaceStatus(page.status()).at(ReplaceStep::lock, path);
  const auto failed = [&](ReplaceStatus status, ReplaceStep step) {
    return std::move(status.at(step, path));
  };
  ReplaceExpected<FileMetadata> metadata = FileMetadata::of(*state, *page);
  if (!metadata.ok()) return failed(metadata.status(), ReplaceStep::readMetadata);
  ReplaceStatus status = page->allowsReplacement();
  if (status.ok()) status = chooseBackup(*state, *page);
  if (!status.ok()) return failed(status, ReplaceStep::prepare);
  std::vector<ReplaceNotice> notices;
  status = ScratchFile::sweepLeftovers(*state, *page, &notices);
  if (status.ok()) status = noticeOlderVersions(*page, &notices);
  if (!status.ok()) return failed(status, ReplaceStep::prepare);
  ReplaceExpected<ScratchFile> scratch = createScratch(*state, *page, *metadata);
  if (!scratch.ok()) return failed(scratch.status(), ReplaceStep::prepare);
  if (std::optional<ReplaceNotice> lost = metadata->giveFlagsTo(scratch->handle())) {
    notices.push_back(std::move(*lost));
  }
  status = scratch->lockAsNextTarget();
  if (!status.ok()) return failed(status, ReplaceStep::prepare);
  // Where the file system's clock steps or cached attributes may hide a
  // change, bytes tell: those read, and those written for a swap back.
  const bool racy =
      page->stamp().modified >= scratch->created().modified || page->servesCachedAttributes();
  if (racy || hasCoarseTimes(scratch->created())) scratch->hashWrites();
  for (ReplaceNotice& notice : notices) notice.target = path;
  return Replacement(std::unique_ptr<Parts>(new Parts{settings,
                                                      std::move(state),
                                                      std::move(*page),
                                                      std::move(*metadata),
                                                      std::move(*scratch),
                                                      racy,
                                                      ContentHash(),
                                                      {},
                                                      std::move(notices),
                                                      std::nullopt}));
}

ReplaceExpected<std::size_t> Replacement::read(std::span<char> buffer) {
  ReplaceExpected<std::size_t> got = parts_->page.read(buffer);
  if (!got.ok()) return ReplaceStatus(got.status()).at(ReplaceStep::read, parts_->page.name());
  if (parts_->racy) parts_->read.add(std::string_view(buffer.data(), *got));
  return got;
}

ReplaceStatus Replacement::write(std::string_view bytes) {
  return std::move(parts_->scratch.write(bytes).at(ReplaceStep::write, parts_->page.name()));
}

ReplaceExpected<bool> Replacement::shareTargetPrefix(std::uint64_t length) {
  ReplaceExpected<bool> shared =
      parts_->scratch.shareTargetPrefix(parts_->page, length, parts_->settings.shareBlocks);
  if (!shared.ok())
    return ReplaceStatus(shared.status()).at(ReplaceStep::write, parts_->page.name());
  return shared;
}

ReplaceStatus Replacement::unchanged() const {
  return std::move(parts_->unchanged(false).at(ReplaceStep::check, parts_->page.name()));
}

std::uint64_t Replacement::linkCount() const {
  return parts_->page.stamp().links;
}

const std::vector<ReplaceNotice>& Replacement::notices() const {
  return parts_->notices;
}

// Each step names itself in its failure.
Committed Replacement::commit() && {
  const std::unique_ptr<Parts> parts = std::move(parts_);
  ScratchFile& scratch = parts->scratch;
  gProgress = ReplacementProgress::untouched;
  Committed done;
  done.notices = std::move(parts->notices);
  const std::string& name = parts->page.name();
  const auto step = [&](ReplaceStep which, ReplaceStatus status) {
    done.status = std::move(status.at(which, name));
    return done.status.ok();
  };
  if (step(ReplaceStep::giveMetadata, parts->metadata.giveTo(scratch.handle(), scratch.name()))) {
    if (std::optional<ReplaceNotice> lost = parts->metadata.notKept(scratch.handle())) {
      done.notices.push_back(std::move(*lost));
    }
  }
  // Another program may have changed the page since the pass read it;
  // replacing it now would lose that change.
  done.status.ok() && step(ReplaceStep::syncScratch, scratch.sync()) &&
      step(ReplaceStep::check, parts->unchanged(true)) &&
      step(ReplaceStep::replace, parts->replace(&done));
  done.progress = gProgress;
  // Failed before the page took the new content: the scratch file is
  // discarded as parts goes.
  if (!done.status.ok()) return done;
  // Before the lock is let go with parts.
  if (step(ReplaceStep::syncFolder, parts->page.syncFolder())) {
    gProgress = ReplacementProgress::durable;
  }
  done.progress = gProgress;
  return done;
}

void Replacement::discard() && noexcept {
  parts_.reset();
}

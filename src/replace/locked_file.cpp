// What opening, locking and checking the file means on every platform;
// the calls that do it are each platform's (locked_file_<platform>.cpp).

#include "replace/locked_file.h"

#include <utility>

#include "replace/failures.h"
#include "replace/file_calls.h"

LockedFile::LockedFile(std::string name, NativeFile file, NativeState& state)
    : name_(std::move(name)), file_(file), state_(&state) {}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : name_(std::move(other.name_)),
      file_(std::exchange(other.file_, kNoFile)),
      stamp_(other.stamp_),
      state_(other.state_) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    closeNow(file_);
    name_ = std::move(other.name_);
    file_ = std::exchange(other.file_, kNoFile);
    stamp_ = other.stamp_;
    state_ = other.state_;
  }
  return *this;
}

LockedFile::~LockedFile() {
  closeNow(file_);
}

ReplaceExpected<LockedFile> LockedFile::openAndLock(NativeState& state, const std::string& path,
                                                    Deadline deadline) {
  for (;;) {
    ReplaceExpected<LockedFile> file = openNamed(state, path);
    if (!file.ok()) return file;
    const ReplaceExpected<bool> locked = file->lockUntil(deadline);
    if (!locked.ok()) return locked.status();
    if (!*locked) return foundFailure(ReplaceReason::lockedTooLong);
    const ReplaceExpected<bool> named = file->stillNamed();
    if (!named.ok()) return named.status();
    if (*named) return file;
    // Another run renamed its new file over the one we locked: lock that.
    if (std::chrono::steady_clock::now() >= deadline) {
      return foundFailure(ReplaceReason::keptBeingReplaced);
    }
  }
}

// What we compare against later must be the file as it was once locked.
// A name that gives nothing now (the file was removed or renamed away) is
// opened again, which says what became of it; a name or handle that cannot
// be examined otherwise is no sign of another run: it fails the run at
// once, with the system's reason, rather than being tried again until the
// deadline.
ReplaceExpected<bool> LockedFile::stillNamed() {
  const ReplaceExpected<FileIdentity> named = identityOfName();
  if (!named.ok()) {
    if (named.status().outcome() == ReplaceOutcome::notOpened) return false;
    return named.status();
  }
  const ReplaceExpected<FileStamp> now = stampNow();
  if (!now.ok()) return now.status();
  if (*named != stamp_.identity || now->identity != stamp_.identity) return false;
  const ReplaceExpected<bool> leads = pathLeadsHere();
  if (!leads.ok()) return leads.status();
  if (!*leads) return false;
  stamp_ = *now;
  return true;
}

ReplaceExpected<std::size_t> LockedFile::read(std::span<char> buffer) {
  const std::optional<std::size_t> got = readBytes(file_, buffer);
  if (!got) return systemFailure(ReplaceAction::read, lastSystemError());
  return *got;
}

ReplaceExpected<std::size_t> LockedFile::readAt(std::uint64_t offset,
                                                std::span<char> buffer) const {
  const std::optional<std::size_t> got = readBytesAt(file_, offset, buffer);
  if (!got) return systemFailure(ReplaceAction::read, lastSystemError());
  return *got;
}

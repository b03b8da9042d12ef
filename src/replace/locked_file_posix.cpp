// The file on POSIX systems: opened as the kernel resolves its name, its
// place found by target_path.h, and locked with flock, which the system
// drops when the process dies, so a crashed run blocks nobody.
// flock is not in POSIX.1-2008, but every system this builds on (Linux,
// macOS, the BSDs) has it with these semantics; fcntl locks would be
// dropped by any close of the file in the process.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "replace/backoff.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/fresh_stamps.h"
#include "replace/locked_file.h"
#include "replace/native_state_posix.h"
#include "replace/system_calls.h"
#include "replace/target_path.h"

// Only the kernel knows which links this process may follow, so the file
// is the file its own open() gives (target_path.h).
ReplaceExpected<LockedFile> LockedFile::openNamed(NativeState& state, const std::string& path) {
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
  const int file = sys().open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (file < 0) return notOpened(ReplaceAction::open, errno);
  LockedFile locked(path, file, state);
  if (ReplaceStatus found = findTargetPlace(state, path); !found.ok()) return found;
  struct stat info {};
  if (sys().fstat(file, &info) != 0) return notOpened(ReplaceAction::examine, errno);
  if (!S_ISREG(info.st_mode)) {
    return foundFailure(ReplaceReason::notRegularFile, {}, ReplaceOutcome::notOpened);
  }
  const std::optional<FileStamp> stamp = freshStampOf(file);
  if (!stamp) return notOpened(ReplaceAction::examine, errno);
  locked.stamp_ = *stamp;
  // Left set where it cannot be cleared: a regular file's reads ignore it.
  const int flags = sys().fcntl(file, F_GETFL, 0);
  if (flags != -1) sys().fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
  return locked;
}

// flock has no timeout of its own.
ReplaceExpected<bool> LockedFile::lockUntil(Deadline deadline) {
  Backoff backoff(kLockWaitPauses, deadline);
  while (sys().flock(file_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return systemFailure(ReplaceAction::lock, errno);
    if (!backoff.pause()) return false;
  }
  return true;
}

ReplaceExpected<FileIdentity> LockedFile::identityOfName() const {
  const std::optional<FileStamp> named = freshStampAt(state_->folder, state_->base);
  if (!named) {
    const bool gone = errno == ENOENT || errno == ENOTDIR;
    return systemFailure(ReplaceAction::examine, errno, {},
                         gone ? ReplaceOutcome::notOpened : ReplaceOutcome::failed);
  }
  return named->identity;
}

ReplaceExpected<bool> LockedFile::pathLeadsHere() const {
  return stillLeadsThere(*state_, name_);
}

bool LockedFile::servesCachedAttributes() const {
  return mayServeCachedAttributes(file_);
}

ReplaceExpected<FileStamp> LockedFile::stampNow() const {
  const std::optional<FileStamp> now = freshStampOf(file_);
  if (!now) return systemFailure(ReplaceAction::examine, errno);
  return *now;
}

bool LockedFile::held() const {
  return true;
}

ReplaceStatus LockedFile::syncFolder() const {
  if (sys().fsync(state_->folder) != 0) {
    return systemFailure(ReplaceAction::syncFolder, errno, state_->folderName,
                         ReplaceOutcome::notDurable);
  }
  return ReplaceStatus::success();
}

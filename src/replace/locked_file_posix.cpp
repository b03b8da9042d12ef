// The file on POSIX systems: opened as the kernel resolves its name, its
// folder found by following symbolic links by hand, one folder descriptor
// to the next, and locked with flock, which the system drops when the
// process dies, so a crashed run blocks nobody.
// flock is not in POSIX.1-2008, but every system this builds on (Linux,
// macOS, the BSDs) has it with these semantics; fcntl locks would be
// dropped by any close of the file in the process.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "base/file_io.h"
#include "base/file_stamp_posix.h"
#include "base/os_error.h"
#include "replace/locked_file.h"
#include "replace/native_state_posix.h"

namespace {

struct PathParts {
  std::string folder;
  std::string name;
};

PathParts splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string shownFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

void closeQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

#ifdef O_PATH
constexpr int kLookupOnly = O_PATH;  // enough to look names up in a folder we may not list
#else
constexpr int kLookupOnly = O_RDONLY;
#endif
constexpr int kMaxLinks = 40;

// One step through a symbolic link: *lookupFd moves to the folder the link
// points into.
Status followLink(const std::string& name, int* lookupFd, PathParts* parts,
                  std::string* folderText) {
  char target[PATH_MAX + 1];
  const ssize_t length = readlinkat(*lookupFd, parts->name.c_str(), target, PATH_MAX);
  if (length < 0) {
    return osFailure("open", name, errno == EINVAL ? ELOOP : errno, Status::Code::pageNotOpened);
  }
  const PathParts next = splitPath(std::string(target, static_cast<std::size_t>(length)));
  const int nextFd = openat(*lookupFd, next.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  if (nextFd < 0) {
    return osFailure("open", name, errno, Status::Code::pageNotOpened);
  }
  close(*lookupFd);
  *lookupFd = nextFd;
  *folderText = next.folder.starts_with('/') ? next.folder : *folderText + "/" + next.folder;
  *parts = next;
  return Status::success();
}

// Finds, from the folder lookupFd holds, the folder and name that hold the
// page, following links; on return *lookupFd and *parts name them.
Status findHolder(const std::string& name, int* lookupFd, PathParts* parts,
                  std::string* folderText) {
  for (int links = 0;; ++links) {
    struct stat named {};
    if (fstatat(*lookupFd, parts->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return osFailure("open", name, errno, Status::Code::pageNotOpened);
    }
    if (!S_ISLNK(named.st_mode)) return Status::success();
    if (links == kMaxLinks) return osFailure("open", name, ELOOP, Status::Code::pageNotOpened);
    Status followed = followLink(name, lookupFd, parts, folderText);
    if (!followed.ok()) return followed;
  }
}

}  // namespace

// Only the kernel knows which links this process may follow
// (protected_symlinks in sticky folders, nosymfollow mounts), so the file
// is the file its own open() gives. Links are followed by hand only to
// learn which folder and name hold that file, for the scratch file and the
// rename. Anyone who may write a folder on the way can make a name a link
// between the two; the name found then gives another file than the one
// opened, which the lock's check that the name still gives the locked file
// sees, and the run starts over. The file such a link leads to is never
// opened, let alone replaced.
Expected<LockedFile> LockedFile::openNamed(NativeState& state, const std::string& path) {
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
  const int file = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return osFailure("open", path, errno, Status::Code::pageNotOpened);
  LockedFile locked(path, file, state);
  closeQuietly(state.folder);
  PathParts parts = splitPath(path);
  std::string folderText = parts.folder;
  int lookupFd = ::open(parts.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  if (lookupFd < 0) return osFailure("open", path, errno, Status::Code::pageNotOpened);
  const Status found = findHolder(path, &lookupFd, &parts, &folderText);
  state.base = parts.name;
  state.folderName = shownFolder(folderText);
  // Opened for syncing before anything changes: a folder that cannot be
  // opened fails the run while the file is still as it was.
  state.folder = found.ok() ? openat(lookupFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  const int folderError = errno;
  close(lookupFd);
  if (!found.ok()) return found;
  if (state.folder < 0) return osFailure("open the folder", state.folderName, folderError);
  struct stat info {};
  if (fstat(file, &info) != 0) {
    return osFailure("examine", path, errno, Status::Code::pageNotOpened);
  }
  if (!S_ISREG(info.st_mode)) return notARegularFile(path);
  locked.stamp_ = stampFrom(info);
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
  return locked;
}

NativeState::~NativeState() {
  closeQuietly(folder);
}

// Waits with growing pauses: flock has no timeout of its own.
Expected<bool> LockedFile::lockUntil(Deadline deadline) {
  auto pause = std::chrono::milliseconds(1);
  while (flock(file_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return osFailure("lock", name_, errno);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return true;
}

Expected<FileIdentity> LockedFile::identityOfName() const {
  struct stat named {};
  if (fstatat(state_->folder, state_->base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    const bool gone = errno == ENOENT || errno == ENOTDIR;
    return osFailure("examine", name_, errno,
                     gone ? Status::Code::pageNotOpened : Status::Code::failed);
  }
  return stampFrom(named).identity;
}

Expected<FileStamp> LockedFile::stampNow() const {
  return stampOf(file_, name_);
}

// The lock is on the file's descriptor: closing it would drop the lock.
// A rename over an open file works here, so it is never let go.
void LockedFile::letGoForRename() {}

Status LockedFile::openAgain() {
  return Status::success();
}

bool LockedFile::held() const {
  return true;
}

Status LockedFile::syncFolder() const {
  if (fsync(state_->folder) != 0) {
    return Status::failure(Status::Code::notDurable,
                           "cannot sync the folder " + state_->folderName + ": " +
                               describeOsError(errno) + " (" + name_ + " holds " +
                               state_->settings.newContent + " but may not survive a power cut)");
  }
  return Status::success();
}

namespace {

// A file mounted onto its name (a bind mount): refused before the whole
// file is read and written for a rename that fails with EBUSY. Only the
// system can say so: a file's device differs from its folder's also on an
// overlay whose layers lie on other file systems.
bool isMountPoint(int file) {
  return isMountRoot(file);
}

}  // namespace

Status LockedFile::allowsReplacement() const {
  if (isMountPoint(file_)) {
    return Status::failure(Status::Code::failed, "cannot replace " + name_ +
                                                     ": it is a mount point, which no rename "
                                                     "can replace");
  }
  if (const char* flag = renameRefusingFlag(state_->folder)) {
    return Status::failure(Status::Code::failed, "cannot replace " + name_ + ": its folder " +
                                                     state_->folderName + " is " + flag +
                                                     ", so no file in it can be replaced");
  }
  if (const char* flag = renameRefusingFlag(file_)) {
    return Status::failure(Status::Code::failed, "cannot replace " + name_ + ": it is " + flag +
                                                     ", so it cannot be replaced");
  }
  return Status::success();
}

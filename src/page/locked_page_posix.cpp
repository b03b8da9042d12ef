// The page on POSIX systems: opened as the kernel resolves its name, its
// folder found by following symbolic links by hand, one folder descriptor
// to the next, and locked with flock, which the system drops when the
// process dies, so a crashed run blocks nobody.
// flock is not in POSIX.1-2008, but every system this builds on (Linux,
// macOS, the BSDs) has it with these semantics; fcntl locks would be
// dropped by any close of the page in the process.

#include "page/locked_page_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "base/file_stamp_posix.h"
#include "base/os_error.h"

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
Status followLink(const std::string& pageName, int* lookupFd, PathParts* parts,
                  std::string* folderText) {
  char target[PATH_MAX + 1];
  const ssize_t length = readlinkat(*lookupFd, parts->name.c_str(), target, PATH_MAX);
  if (length < 0) {
    return osFailure("open", pageName, errno == EINVAL ? ELOOP : errno,
                     Status::Code::pageNotOpened);
  }
  const PathParts next = splitPath(std::string(target, static_cast<std::size_t>(length)));
  const int nextFd = openat(*lookupFd, next.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  if (nextFd < 0) {
    return osFailure("open", pageName, errno, Status::Code::pageNotOpened);
  }
  close(*lookupFd);
  *lookupFd = nextFd;
  *folderText = next.folder.starts_with('/') ? next.folder : *folderText + "/" + next.folder;
  *parts = next;
  return Status::success();
}

// Finds, from the folder lookupFd holds, the folder and name that hold the
// page, following links; on return *lookupFd and *parts name them.
Status findHolder(const std::string& pageName, int* lookupFd, PathParts* parts,
                  std::string* folderText) {
  for (int links = 0;; ++links) {
    struct stat named {};
    if (fstatat(*lookupFd, parts->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return osFailure("open", pageName, errno, Status::Code::pageNotOpened);
    }
    if (!S_ISLNK(named.st_mode)) return Status::success();
    if (links == kMaxLinks) return osFailure("open", pageName, ELOOP, Status::Code::pageNotOpened);
    Status followed = followLink(pageName, lookupFd, parts, folderText);
    if (!followed.ok()) return followed;
  }
}

}  // namespace

// Only the kernel knows which links this process may follow
// (protected_symlinks in sticky folders, nosymfollow mounts), so the page
// is the file its own open() gives. Links are followed by hand only to
// learn which folder and name hold that file, for the scratch file and the
// rename. Anyone who may write a folder on the way can make a name a link
// between the two; the name found then gives another file than the one
// opened, which the lock's check that the name still gives the locked file
// sees, and the run starts over. The file such a link leads to is never
// opened, let alone replaced.
Expected<LockedPage> LockedPage::openNamed(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
  const int file = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return osFailure("open", path, errno, Status::Code::pageNotOpened);
  LockedPage page(path, file, FileStamp{}, std::unique_ptr<Native, DeleteNative>(new Native()));
  Native& native = *page.native_;
  PathParts parts = splitPath(path);
  std::string folderText = parts.folder;
  int lookupFd = ::open(parts.folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  if (lookupFd < 0) return osFailure("open", path, errno, Status::Code::pageNotOpened);
  const Status found = findHolder(path, &lookupFd, &parts, &folderText);
  native.base = parts.name;
  native.folderName = shownFolder(folderText);
  // Opened for syncing before anything changes: a folder that cannot be
  // opened fails the run while the page is still as it was.
  native.folder = found.ok() ? openat(lookupFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  const int folderError = errno;
  close(lookupFd);
  if (!found.ok()) return found;
  if (native.folder < 0) return osFailure("open the folder", native.folderName, folderError);
  struct stat info {};
  if (fstat(file, &info) != 0) {
    return osFailure("examine", path, errno, Status::Code::pageNotOpened);
  }
  if (!S_ISREG(info.st_mode)) return notARegularFile(path);
  page.stamp_ = stampFrom(info);
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
  return page;
}

void LockedPage::DeleteNative::operator()(Native* native) const noexcept {
  delete native;
}

LockedPage::~LockedPage() {
  if (!native_) return;  // moved from
  closeQuietly(file_);
  closeQuietly(native_->folder);
}

// Waits with growing pauses: flock has no timeout of its own.
Expected<bool> LockedPage::lockUntil(Deadline deadline) {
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

Expected<FileIdentity> LockedPage::identityOfName() const {
  struct stat named {};
  if (fstatat(native_->folder, native_->base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return osFailure("examine", name_, errno);
  }
  return stampFrom(named).identity;
}

Expected<FileStamp> LockedPage::stampNow() const {
  return stampOf(file_, name_);
}

// The lock is on the page's descriptor: closing it would drop the lock.
// A rename over an open file works here, so it is never let go.
void LockedPage::letGoForRename() {}

Status LockedPage::openAgain() {
  return Status::success();
}

bool LockedPage::held() const {
  return true;
}

Status LockedPage::syncFolder() const {
  if (fsync(native_->folder) != 0) {
    return Status::failure(Status::Code::notDurable,
                           "cannot sync the folder " + native_->folderName + ": " +
                               describeOsError(errno) + " (" + name_ +
                               " holds the new entry but may not survive a power cut)");
  }
  return Status::success();
}

// The scratch file on POSIX systems: created with O_EXCL beside the page,
// relative to the folder's descriptor, mode 0600 until the page's own
// metadata is given to it; fsync, then swapped with the page where the
// system can (rename_exchange.h), or renamed over it.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_stamp_posix.h"
#include "base/os_error.h"
#include "page/interrupt_cleanup.h"
#include "page/locked_page_posix.h"
#include "page/rename_exchange.h"
#include "page/scratch_file.h"
#include "page/scratch_name.h"

namespace {

// A leftover is what a killed run of this user left: a regular file of one
// name, owned by the run (before the page's owner was given to it) or by
// the page's owner (after), which a run can only have given it as root.
bool isLeftover(int folder, const char* name, const std::string& prefix, uid_t pageOwner) {
  struct stat info {};
  if (!isScratchName<char>(name, prefix) ||
      fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const uid_t self = geteuid();
  const bool ours = info.st_uid == self || (self == 0 && info.st_uid == pageOwner);
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && ours;
}

Expected<FileIdentity> identityAt(int folder, const std::string& name, std::string_view shown) {
  struct stat info {};
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return osFailure("examine", shown, errno);
  }
  return stampFrom(info).identity;
}

}  // namespace

struct ScratchFile::Native {
  int folder = -1;   // the locked page's, which outlives this
  std::string base;  // its name in the folder
};

void ScratchFile::DeleteNative::operator()(Native* native) const noexcept {
  delete native;
}

Status ScratchFile::sweepLeftovers(const LockedPage& page) {
  const LockedPage::Native& where = page.native();
  int listFd = openat(where.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = listFd < 0 ? nullptr : fdopendir(listFd);
  if (directory == nullptr) {
    const int error = errno;
    if (listFd >= 0) ::close(listFd);
    return osFailure("list the folder", where.folderName, error);
  }
  struct stat pageInfo {};
  if (fstat(page.handle(), &pageInfo) != 0) {
    const int error = errno;
    closedir(directory);
    return osFailure("examine", page.name(), error);
  }
  const std::string prefix = scratchPrefix<char>(where.base);
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    if (isLeftover(where.folder, item->d_name, prefix, pageInfo.st_uid)) {
      unlinkat(where.folder, item->d_name, 0);
    }
    errno = 0;
  }
  const int error = errno;
  closedir(directory);
  return error == 0 ? Status::success() : osFailure("list the folder", where.folderName, error);
}

Expected<std::optional<ScratchFile>> ScratchFile::createNamed(const LockedPage& page,
                                                              const PageMetadata&,
                                                              std::string_view suffix, bool) {
  const LockedPage::Native& where = page.native();
  const std::string name = scratchPrefix<char>(where.base) + std::string(suffix);
  if (name.size() > NAME_MAX) {
    return osFailure("create a scratch file in", where.folderName, ENAMETOOLONG);
  }
  const int fd = openat(where.folder, name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<ScratchFile>();
    return osFailure("create a scratch file in", where.folderName, errno);
  }
  std::unique_ptr<Native, DeleteNative> native(new Native());
  native->folder = where.folder;
  native->base = name;
  return std::optional<ScratchFile>(
      ScratchFile(fd, where.folderName + "/" + name, std::move(native)));
}

void ScratchFile::armForInterrupts() {
  armCleanup(native_->folder, native_->base, file_);
}

Status ScratchFile::truncateTo(std::uint64_t length) {
  const auto size = static_cast<off_t>(length);
  if (ftruncate(file_, size) != 0 || lseek(file_, size, SEEK_SET) != size) {
    return osFailure("truncate", name_, errno);
  }
  return Status::success();
}

Status ScratchFile::sync() {
  return fsync(file_) == 0 ? Status::success() : osFailure("sync", name_, errno);
}

// flock, as the page's own lock (locked_page_posix.cpp).
Status ScratchFile::lockAsNextPage() {
  return flock(file_, LOCK_EX | LOCK_NB) == 0 ? Status::success() : osFailure("lock", name_, errno);
}

Expected<ScratchFile::Swap> ScratchFile::swapWithPage(const LockedPage& page) {
  const int error =
      exchangeNames(native_->folder, native_->base.c_str(), page.native().base.c_str());
  switch (error) {
    case 0: return Swap::swapped;
    case EINVAL:
    case ENOSYS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return Swap::cannotSwap;
    case ENOENT: return Swap::noPage;
    default: return osFailure("replace", page.name(), error);
  }
}

Status ScratchFile::swapBack(const LockedPage& page) {
  const int error =
      exchangeNames(native_->folder, native_->base.c_str(), page.native().base.c_str());
  if (error == 0) return Status::success();
  kept();
  return osFailure("put back", page.name(), error);
}

Expected<FileIdentity> ScratchFile::identityOfName() const {
  return identityAt(native_->folder, native_->base, name_);
}

// The descriptor stays open: its lock, now the page's, is held until the
// replacement ends, after the folder's sync.
Status ScratchFile::removeSwappedOut() {
  kept();
  if (unlinkat(native_->folder, native_->base.c_str(), 0) != 0) {
    return osFailure("remove the old page, left as", name_, errno);
  }
  return Status::success();
}

ScratchFile::RenameTry ScratchFile::renameOverPage(const LockedPage& page) {
  if (renameat(native_->folder, native_->base.c_str(), native_->folder,
               page.native().base.c_str()) != 0) {
    return {Renamed::refused, osFailure("replace", page.name(), errno)};
  }
  kept();
  return {Renamed::renamed, Status::success()};
}

// Only what is this file is taken: the page's name may give another file
// by now.
Status ScratchFile::takeBackFromPage(const LockedPage& page) {
  const Expected<FileIdentity> named = identityAt(native_->folder, page.native().base, page.name());
  if (!named.ok()) return named.status();
  if (*named != identityOf(file_)) return Status::success();
  if (renameat(native_->folder, page.native().base.c_str(), native_->folder,
               native_->base.c_str()) != 0) {
    return osFailure("take back the new page from", page.name(), errno);
  }
  named_ = true;
  armForInterrupts();
  return Status::success();
}

// Whatever happened to the names meanwhile, nothing but this file goes.
void ScratchFile::removeNamed() noexcept {
  struct stat named {};
  struct stat self {};
  if (fstatat(native_->folder, native_->base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      fstat(file_, &self) == 0 && named.st_dev == self.st_dev && named.st_ino == self.st_ino) {
    unlinkat(native_->folder, native_->base.c_str(), 0);
  }
}

void ScratchFile::close() noexcept {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

// The scratch file on POSIX systems: created with O_EXCL beside the file,
// relative to the folder's descriptor, mode 0600 until the file's own
// metadata is given to it; fsync, then swapped with the file where the
// system can (linux_extras.h), or renamed over it.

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
#include "replace/interrupt_cleanup.h"
#include "replace/linux_extras.h"
#include "replace/native_state_posix.h"
#include "replace/scratch_file.h"
#include "replace/scratch_name.h"

namespace {

// A leftover is what a killed run of this user left: a regular file of one
// name, owned by the run (before the file's owner was given to it) or by
// the file's owner (after), which a run can only have given it as root.
bool isLeftover(int folder, const char* name, const std::string& prefix, uid_t targetOwner) {
  struct stat info {};
  if (!isScratchName<char>(name, prefix) ||
      fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const uid_t self = geteuid();
  const bool ours = info.st_uid == self || (self == 0 && info.st_uid == targetOwner);
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && ours;
}

std::optional<FileIdentity> identityAt(int folder, const std::string& name) {
  struct stat info {};
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return stampFrom(info).identity;
}

}  // namespace

Status ScratchFile::sweepLeftovers(NativeState& state, const LockedFile& target) {
  int listFd = openat(state.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = listFd < 0 ? nullptr : fdopendir(listFd);
  if (directory == nullptr) {
    const int error = errno;
    if (listFd >= 0) ::close(listFd);
    return osFailure("list the folder", state.folderName, error);
  }
  struct stat targetInfo {};
  if (fstat(target.handle(), &targetInfo) != 0) {
    const int error = errno;
    closedir(directory);
    return osFailure("examine", target.name(), error);
  }
  const std::string prefix = scratchPrefix<char>(state.base, state.settings.tag);
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    if (isLeftover(state.folder, item->d_name, prefix, targetInfo.st_uid)) {
      unlinkat(state.folder, item->d_name, 0);
    }
    errno = 0;
  }
  const int error = errno;
  closedir(directory);
  return error == 0 ? Status::success() : osFailure("list the folder", state.folderName, error);
}

Expected<std::optional<ScratchFile>> ScratchFile::createNamed(NativeState& state, const LockedFile&,
                                                              std::string_view suffix, bool) {
  const std::string name =
      scratchPrefix<char>(state.base, state.settings.tag) + std::string(suffix);
  if (name.size() > NAME_MAX) {
    return osFailure("create a scratch file in", state.folderName, ENAMETOOLONG);
  }
  const int fd = openat(state.folder, name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<ScratchFile>();
    return osFailure("create a scratch file in", state.folderName, errno);
  }
  state.scratchBase = name;
  return std::optional<ScratchFile>(ScratchFile(fd, state.folderName + "/" + name, state));
}

void ScratchFile::armForInterrupts() {
  armCleanup(state_->folder, state_->scratchBase, file_);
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

// flock, as the target's own lock (locked_file_posix.cpp).
Status ScratchFile::lockAsNextTarget() {
  return flock(file_, LOCK_EX | LOCK_NB) == 0 ? Status::success() : osFailure("lock", name_, errno);
}

Expected<ScratchFile::Swap> ScratchFile::swapWithTarget(const LockedFile& target) {
  switch (const int error =
              exchangeNames(state_->folder, state_->scratchBase.c_str(), state_->base.c_str())) {
    case 0: return Swap::swapped;
    case EINVAL:
    case ENOSYS:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return Swap::cannotSwap;
    case ENOENT: return Swap::noTarget;
    default: return osFailure("replace", target.name(), error);
  }
}

Status ScratchFile::swapBack(const LockedFile& target) {
  const int error =
      exchangeNames(state_->folder, state_->scratchBase.c_str(), state_->base.c_str());
  if (error == 0) return Status::success();
  kept();
  return osFailure("put back", target.name(), error);
}

Expected<FileIdentity> ScratchFile::identityOfName() const {
  const std::optional<FileIdentity> named = identityAt(state_->folder, state_->scratchBase);
  if (!named) return osFailure("examine", name_, errno);
  return *named;
}

// The descriptor stays open: its lock, now the target's, is held until the
// replacement ends, after the folder's sync.
Status ScratchFile::removeSwappedOut() {
  kept();
  if (unlinkat(state_->folder, state_->scratchBase.c_str(), 0) != 0) {
    return osFailure("remove the old " + state_->settings.noun + ", left as", name_, errno);
  }
  return Status::success();
}

ScratchFile::RenameTry ScratchFile::renameOverTarget(const LockedFile& target) {
  if (renameat(state_->folder, state_->scratchBase.c_str(), state_->folder, state_->base.c_str()) !=
      0) {
    return {Renamed::refused, osFailure("replace", target.name(), errno)};
  }
  kept();
  return {Renamed::renamed, Status::success()};
}

// Whatever happened to the names meanwhile, nothing but this file goes.
void ScratchFile::removeNamed() noexcept {
  const std::optional<FileIdentity> named = identityAt(state_->folder, state_->scratchBase);
  if (named && named == identityOf(file_)) unlinkat(state_->folder, state_->scratchBase.c_str(), 0);
}

// The scratch file on POSIX systems: created with O_EXCL beside the file,
// relative to the folder's descriptor, mode 0600 until the file's own
// metadata is given to it; fsync, then swapped with the file where the
// system can (name_exchange.h), or renamed over it.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_stamp_posix.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/interrupt_cleanup.h"
#include "replace/name_exchange.h"
#include "replace/native_state_posix.h"
#include "replace/scratch_file.h"
#include "replace/scratch_name.h"
#include "replace/system_calls.h"

namespace {

// A leftover is what a killed run of this user left: a regular file of one
// name, owned by the run (before the file's owner was given to it) or by
// the file's owner (after), which a run can only have given it as root.
bool isLeftover(int folder, const char* name, const std::string& prefix, uid_t targetOwner) {
  struct stat info {};
  if (!isScratchName<char>(name, prefix) ||
      sys().fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const uid_t self = sys().geteuid();
  const bool ours = info.st_uid == self || (self == 0 && info.st_uid == targetOwner);
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && ours;
}

std::optional<FileIdentity> identityAt(int folder, const std::string& name) {
  struct stat info {};
  if (sys().fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return stampFrom(info).identity;
}

}  // namespace

ReplaceStatus ScratchFile::sweepLeftovers(NativeState& state, const LockedFile& target) {
  const int listFd = sys().openat(state.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* directory = listFd < 0 ? nullptr : sys().fdopendir(listFd);
  if (directory == nullptr) {
    const int error = errno;
    if (listFd >= 0) sys().close(listFd);
    return systemFailure(ReplaceAction::listFolder, error, state.folderName);
  }
  struct stat targetInfo {};
  if (sys().fstat(target.handle(), &targetInfo) != 0) {
    const int error = errno;
    sys().closedir(directory);
    return systemFailure(ReplaceAction::examine, error);
  }
  const std::string prefix = scratchPrefix<char>(state.base, state.settings.tag);
  errno = 0;
  while (const dirent* item = sys().readdir(directory)) {
    if (isLeftover(state.folder, item->d_name, prefix, targetInfo.st_uid)) {
      sys().unlinkat(state.folder, item->d_name, 0);
    }
    errno = 0;
  }
  const int error = errno;
  sys().closedir(directory);
  if (error != 0) return systemFailure(ReplaceAction::listFolder, error, state.folderName);
  return ReplaceStatus::success();
}

ReplaceExpected<std::optional<ScratchFile>> ScratchFile::createNamed(NativeState& state,
                                                                     const LockedFile&,
                                                                     std::string_view suffix,
                                                                     bool) {
  const std::string name =
      scratchPrefix<char>(state.base, state.settings.tag) + std::string(suffix);
  if (name.size() > NAME_MAX) {
    return systemFailure(ReplaceAction::createScratch, ENAMETOOLONG, state.folderName);
  }
  const int fd =
      sys().openat(state.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<ScratchFile>();
    return systemFailure(ReplaceAction::createScratch, errno, state.folderName);
  }
  state.scratchBase = name;
  return std::optional<ScratchFile>(ScratchFile(fd, state.folderName + "/" + name, state));
}

void ScratchFile::armForInterrupts() {
  armCleanup(state_->folder, state_->scratchBase, file_);
}

ReplaceStatus ScratchFile::truncateTo(std::uint64_t length) {
  const auto size = static_cast<off_t>(length);
  if (sys().ftruncate(file_, size) != 0 || sys().lseek(file_, size, SEEK_SET) != size) {
    return systemFailure(ReplaceAction::truncate, errno, name_);
  }
  return ReplaceStatus::success();
}

ReplaceStatus ScratchFile::sync() {
  if (sys().fsync(file_) != 0) return systemFailure(ReplaceAction::sync, errno, name_);
  return ReplaceStatus::success();
}

// flock, as the target's own lock (locked_file_posix.cpp).
ReplaceStatus ScratchFile::lockAsNextTarget() {
  if (sys().flock(file_, LOCK_EX | LOCK_NB) != 0) {
    return systemFailure(ReplaceAction::lock, errno, name_);
  }
  return ReplaceStatus::success();
}

ReplaceExpected<ScratchFile::Swap> ScratchFile::swapWithTarget(const LockedFile&) {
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
    default: return systemFailure(ReplaceAction::replace, error);
  }
}

ReplaceStatus ScratchFile::swapBack(const LockedFile&) {
  const int error =
      exchangeNames(state_->folder, state_->scratchBase.c_str(), state_->base.c_str());
  if (error == 0) return ReplaceStatus::success();
  kept();
  return systemFailure(ReplaceAction::putBack, error);
}

ReplaceExpected<FileIdentity> ScratchFile::identityOfName() const {
  const std::optional<FileIdentity> named = identityAt(state_->folder, state_->scratchBase);
  if (!named) return systemFailure(ReplaceAction::examine, errno, name_);
  return *named;
}

// The descriptor stays open: its lock, now the target's, is held until the
// replacement ends, after the folder's sync.
ReplaceStatus ScratchFile::removeSwappedOut() {
  kept();
  if (sys().unlinkat(state_->folder, state_->scratchBase.c_str(), 0) != 0) {
    return systemFailure(ReplaceAction::replace, errno, name_);
  }
  return ReplaceStatus::success();
}

ScratchFile::RenameTry ScratchFile::renameOverTarget(const LockedFile&) {
  if (sys().renameat(state_->folder, state_->scratchBase.c_str(), state_->folder,
                     state_->base.c_str()) != 0) {
    return {Renamed::refused, systemFailure(ReplaceAction::replace, errno)};
  }
  kept();
  return {Renamed::renamed, ReplaceStatus::success()};
}

// Whatever happened to the names meanwhile, nothing but this file goes.
void ScratchFile::removeNamed() noexcept {
  const std::optional<FileIdentity> named = identityAt(state_->folder, state_->scratchBase);
  if (!named) return;
  struct stat info {};
  if (sys().fstat(file_, &info) == 0 && *named == stampFrom(info).identity) {
    sys().unlinkat(state_->folder, state_->scratchBase.c_str(), 0);
  }
}

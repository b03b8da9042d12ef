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

#include "replace/backup_name.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/folder_names_posix.h"
#include "replace/fresh_stamps.h"
#include "replace/interrupt_cleanup.h"
#include "replace/name_exchange.h"
#include "replace/native_state_posix.h"
#include "replace/scratch_file.h"
#include "replace/scratch_name.h"
#include "replace/system_calls.h"

namespace {

// Owned as a run's scratch file is: by the run (before the file's owner
// was given to it) or by the file's owner (after), which a run can only
// have given it as root.
bool ownedAsScratch(const struct stat& info, uid_t targetOwner) {
  const uid_t self = sys().geteuid();
  return info.st_uid == self || (self == 0 && info.st_uid == targetOwner);
}

// The name's file, opened and locked against live runs, for as long as it
// lives; fd -1 where it is not a regular file any more, cannot be opened,
// or a live run holds its lock.
struct LockedLeftover {
  LockedLeftover(int folder, const char* name) {
    fd = sys().openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return;
    while (sys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      heldByLiveRun = errno == EWOULDBLOCK;
      closeNow(fd);
      return;
    }
  }
  LockedLeftover(const LockedLeftover&) = delete;
  LockedLeftover& operator=(const LockedLeftover&) = delete;
  ~LockedLeftover() { closeNow(fd); }

  int fd = -1;
  bool heldByLiveRun = false;
};

ReplaceNotice keptNotice(ReplaceNotice::Kind kind, const NativeState& state, const char* name) {
  ReplaceNotice notice(kind, {});
  notice.file = state.folderName + "/" + name;
  return notice;
}

// What the sweep does with one name of the folder: nothing, remove it, or
// keep it with a notice.
void sweepOne(NativeState& state, const char* name, const std::string& prefix,
              const struct stat& target, std::vector<ReplaceNotice>* kept) {
  const std::optional<ScratchForm> form = scratchFormOf<char>(name, prefix);
  struct stat info {};
  if (!form || sys().fstatat(state.folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || !ownedAsScratch(info, target.st_uid)) {
    return;  // not a scratch file of this program's runs
  }
  if (info.st_dev == target.st_dev && info.st_ino == target.st_ino) {
    kept->push_back(keptNotice(ReplaceNotice::Kind::targetUnderScratchName, state, name));
    return;
  }
  const LockedLeftover leftover(state.folder, name);
  if (leftover.heldByLiveRun) {
    if (*form == ScratchForm::held) {
      kept->push_back(keptNotice(ReplaceNotice::Kind::liveRunsFile, state, name));
    }
    return;
  }
  if (leftover.fd < 0) return;
  if (*form == ScratchForm::held) {
    kept->push_back(keptNotice(ReplaceNotice::Kind::heldFileKept, state, name));
    return;
  }
  // The file locked is the one the name gives: a second name of a file
  // with others loses nothing when it goes, and one of a single name is a
  // scratch file that never held the target's name.
  struct stat locked {};
  if (sys().fstat(leftover.fd, &locked) == 0 &&
      sys().fstatat(state.folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      locked.st_dev == info.st_dev && locked.st_ino == info.st_ino) {
    sys().unlinkat(state.folder, name, 0);
  }
}

std::optional<FileIdentity> identityAt(int folder, const std::string& name) {
  const std::optional<FileStamp> named = freshStampAt(folder, name);
  if (!named) return std::nullopt;
  return named->identity;
}

}  // namespace

ReplaceStatus ScratchFile::sweepLeftovers(NativeState& state, const LockedFile& target,
                                          std::vector<ReplaceNotice>* kept) {
  const ReplaceExpected<std::vector<std::string>> names = namesInFolder(state);
  if (!names.ok()) return names.status();
  struct stat targetInfo {};
  if (sys().fstat(target.handle(), &targetInfo) != 0) {
    return systemFailure(ReplaceAction::examine, errno);
  }
  const std::string prefix = scratchPrefix<char>(state.base, state.settings.tag);
  for (const std::string& name : *names) sweepOne(state, name.c_str(), prefix, targetInfo, kept);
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

// Under the hold of step 8, so the armed name follows at once.
ReplaceStatus ScratchFile::markHeld() {
  const std::string prefix = scratchPrefix<char>(state_->base, state_->settings.tag);
  const std::string held = heldFormOf<char>(state_->scratchBase, prefix);
  if (sys().renameat(state_->folder, state_->scratchBase.c_str(), state_->folder, held.c_str()) !=
      0) {
    return systemFailure(ReplaceAction::replace, errno);
  }
  state_->scratchBase = held;
  name_ = state_->folderName + "/" + held;
  armForInterrupts();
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

ReplaceStatus ScratchFile::renameOverTarget(const LockedFile&) {
  if (sys().renameat(state_->folder, state_->scratchBase.c_str(), state_->folder,
                     state_->base.c_str()) != 0) {
    return systemFailure(ReplaceAction::replace, errno);
  }
  kept();
  return ReplaceStatus::success();
}

// Whatever happened to the names meanwhile, nothing but this file goes.
void ScratchFile::removeNamed() noexcept {
  const std::optional<FileIdentity> named = identityAt(state_->folder, state_->scratchBase);
  const std::optional<FileStamp> self = freshStampOf(file_);
  if (named && self && *named == self->identity) {
    sys().unlinkat(state_->folder, state_->scratchBase.c_str(), 0);
  }
}

ReplaceStatus ScratchFile::keepSwappedOutAsBackup() {
  kept();
  return oldFileTakesBackupName(*state_, state_->scratchBase);
}

// The backup's name on POSIX systems: the folder listed through its
// descriptor, the name examined without following a link.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "replace/backup_name.h"
#include "replace/failures.h"
#include "replace/folder_names_posix.h"
#include "replace/locked_file.h"
#include "replace/native_state_posix.h"
#include "replace/system_calls.h"

namespace {

ReplaceStatus refused(const NativeState& state, std::string what) {
  ReplaceFailure failure =
      foundFailure(ReplaceReason::backupRefused, state.folderName + "/" + state.backupBase)
          .failure();
  failure.detail = std::move(what);
  return failure;
}

}  // namespace

// A name that gives nothing yet, or a regular file of the user (or, for
// root, of the target's owner, as the old target it once was).
ReplaceStatus chooseBackup(NativeState& state, const LockedFile& target) {
  state.backupBase.clear();
  if (state.settings.backup.kind == BackupSettings::Kind::none) return ReplaceStatus::success();
  const ReplaceExpected<std::vector<std::string>> names = namesInFolder(state);
  if (!names.ok()) return names.status();
  state.backupBase = backupNameFor(state.base, state.settings.backup, *names);
  struct stat info {};
  if (sys().fstatat(state.folder, state.backupBase.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return ReplaceStatus::success();
    return systemFailure(ReplaceAction::examine, errno, state.folderName + "/" + state.backupBase);
  }
  struct stat old {};
  if (sys().fstat(target.handle(), &old) != 0) return systemFailure(ReplaceAction::examine, errno);
  const uid_t self = sys().geteuid();
  if (S_ISLNK(info.st_mode)) return refused(state, "link");
  if (S_ISDIR(info.st_mode)) return refused(state, "folder");
  if (!S_ISREG(info.st_mode)) return refused(state, "special");
  if (info.st_uid != self && !(self == 0 && info.st_uid == old.st_uid)) {
    return refused(state, "owner:" + std::to_string(info.st_uid));
  }
  return ReplaceStatus::success();
}

// A rename between two names of one file does nothing, and succeeds: where
// the backup's name was already a second name of the old file, `from`
// would stay, a held name that every later run names as a stopped run's.
ReplaceStatus oldFileTakesBackupName(const NativeState& state, const std::string& from) {
  const auto failed = [&](int error) {
    return systemFailure(ReplaceAction::replace, error, state.folderName + "/" + from);
  };
  if (sys().renameat(state.folder, from.c_str(), state.folder, state.backupBase.c_str()) != 0) {
    return failed(errno);
  }
  struct stat left {};
  struct stat backup {};
  if (sys().fstatat(state.folder, from.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
      sys().fstatat(state.folder, state.backupBase.c_str(), &backup, AT_SYMLINK_NOFOLLOW) == 0 &&
      left.st_dev == backup.st_dev && left.st_ino == backup.st_ino &&
      sys().unlinkat(state.folder, from.c_str(), 0) != 0) {
    return failed(errno);
  }
  return ReplaceStatus::success();
}

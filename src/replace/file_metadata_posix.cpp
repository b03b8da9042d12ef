// The file's metadata on POSIX systems: the owner, group and permission
// bits from fstat, the access ACL and other extended attributes read from
// the file itself as they are copied (extended_attributes.h), and the
// flags a new file keeps (file_flags.h).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "replace/failures.h"
#include "replace/file_flags.h"
#include "replace/file_metadata.h"
#include "replace/native_state_posix.h"
#include "replace/system_calls.h"

ReplaceExpected<FileMetadata> FileMetadata::of(NativeState& state, const LockedFile& file) {
  if (sys().fstat(file.handle(), &state.info) != 0) {
    return systemFailure(ReplaceAction::examine, errno);
  }
  state.flags = keptFlags(file.handle());
  FileMetadata metadata(state, file.name());
  metadata.file_ = file.handle();
  return metadata;
}

// Created 0600, the scratch file is readable by its owner alone until
// giveTo.
bool FileMetadata::keptAtCreationBy(NativeFile) const {
  return true;
}

std::optional<ReplaceNotice> FileMetadata::giveFlagsTo(NativeFile scratch) const {
  std::string lost = giveFlags(scratch, state_->flags);
  if (lost.empty()) return std::nullopt;
  ReplaceNotice notice(ReplaceNotice::Kind::flagsNotSet, fileName_);
  notice.detail = std::move(lost);
  return notice;
}

ReplaceStatus FileMetadata::giveTo(NativeFile scratch, const std::string& scratchName) {
  const struct stat& old = state_->info;
  if (sys().fchown(scratch, old.st_uid, old.st_gid) != 0) {
    const int error = errno;
    struct stat now {};
    // Who owns the file decides who may read and write it: a new file that
    // cannot have the same owner and group is not put in its place.
    if (sys().fstat(scratch, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
      ReplaceFailure failure = systemFailure(ReplaceAction::setOwner, error).failure();
      failure.detail = std::to_string(old.st_uid) + ":" + std::to_string(old.st_gid);
      return failure;
    }
  }
  ReplaceExpected<ExtendedAttributes> copied = copyExtendedAttributes(file_, scratch);
  if (!copied.ok()) return copied.status();
  state_->given = std::move(*copied);
  if (sys().fchmod(scratch, old.st_mode & 07777) != 0) {
    return systemFailure(ReplaceAction::setPermissions, errno, scratchName);
  }
  return ReplaceStatus::success();
}

// Owner, group and permission bits and the kept flags as read, the
// attributes as copied.
bool FileMetadata::stillOn(NativeFile file) const {
  const struct stat& old = state_->info;
  struct stat now {};
  return sys().fstat(file, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777) == (old.st_mode & 07777) && keptFlags(file) == state_->flags &&
         holdsExtendedAttributes(file, state_->given);
}

// The system may clear the set-group-ID bit that fchmod asked for (a user
// outside the file's group may not set it) without failing the call.
std::optional<ReplaceNotice> FileMetadata::notKept(NativeFile scratch) const {
  const unsigned wanted = state_->info.st_mode & 07777;
  struct stat now {};
  if (sys().fstat(scratch, &now) != 0 || (now.st_mode & 07777) == wanted) return std::nullopt;
  ReplaceNotice notice(ReplaceNotice::Kind::modeNotKept, fileName_);
  notice.wantedMode = wanted;
  notice.keptMode = now.st_mode & 07777;
  return notice;
}

// The file's metadata on POSIX systems: the owner, group and permission
// bits from fstat, the access ACL and other extended attributes read from
// the file itself as they are copied (linux_extras.h).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/os_error.h"
#include "replace/file_metadata.h"
#include "replace/linux_extras.h"
#include "replace/native_state_posix.h"

Expected<FileMetadata> FileMetadata::of(NativeState& state, const LockedFile& file) {
  if (fstat(file.handle(), &state.info) != 0) return osFailure("examine", file.name(), errno);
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

std::string FileMetadata::giveFlagsTo(NativeFile scratch) const {
  const std::string lost = giveFlags(scratch, state_->flags);
  if (lost.empty()) return {};
  return fileName_ + " lost its flag" + (lost.size() > 1 ? "s" : "") + " chattr +" + lost +
         ": the system would not set " + (lost.size() > 1 ? "them" : "it") + " on the new " +
         state_->settings.noun;
}

Status FileMetadata::giveTo(NativeFile scratch, const std::string& scratchName) {
  const struct stat& old = state_->info;
  if (fchown(scratch, old.st_uid, old.st_gid) != 0) {
    const int error = errno;
    struct stat now {};
    // Who owns the file decides who may read and write it: a new file that
    // cannot have the same owner and group is not put in its place.
    if (fstat(scratch, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
      return Status::failure(Status::Code::failed, "cannot give the new " + state_->settings.noun +
                                                       " the owner and group of " + fileName_ +
                                                       " (" + std::to_string(old.st_uid) + ":" +
                                                       std::to_string(old.st_gid) +
                                                       "): " + describeOsError(error));
    }
  }
  Expected<ExtendedAttributes> copied = copyExtendedAttributes(file_, scratch, fileName_);
  if (!copied.ok()) return copied.status();
  state_->given = std::move(*copied);
  if (fchmod(scratch, old.st_mode & 07777) != 0) {
    return osFailure("set the permissions of", scratchName, errno);
  }
  return Status::success();
}

// Owner, group and permission bits as read, the attributes as copied.
bool FileMetadata::stillOn(NativeFile file) const {
  const struct stat& old = state_->info;
  struct stat now {};
  return fstat(file, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777) == (old.st_mode & 07777) &&
         holdsExtendedAttributes(file, state_->given);
}

// The system may clear the set-group-ID bit that fchmod asked for (a user
// outside the file's group may not set it) without failing the call.
std::string FileMetadata::notKept(NativeFile scratch) const {
  constexpr struct {
    mode_t bit;
    const char* name;
  } kSpecialBits[] = {{S_ISUID, "set-user-ID"}, {S_ISGID, "set-group-ID"}, {S_ISVTX, "sticky"}};
  const mode_t wanted = state_->info.st_mode & 07777;
  struct stat now {};
  if (fstat(scratch, &now) != 0 || (now.st_mode & 07777) == wanted) return {};
  std::string lost;
  for (const auto& special : kSpecialBits) {
    if ((wanted & special.bit) != 0 && (now.st_mode & special.bit) == 0) {
      lost += std::string(lost.empty() ? "" : " and ") + special.name;
    }
  }
  char modes[32];
  std::snprintf(modes, sizeof modes, "%04o became %04o", static_cast<unsigned>(wanted),
                static_cast<unsigned>(now.st_mode & 07777));
  return fileName_ + " lost " + (lost.empty() ? "permission bits" : "its " + lost + " bit") +
         ": the system would not keep it on the new " + state_->settings.noun + " (mode " + modes +
         ")";
}

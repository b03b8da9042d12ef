// Whether a POSIX target and its folder can take the rename: asked before
// anything is made in the folder.

#include "replace/failures.h"
#include "replace/file_flags.h"
#include "replace/locked_file.h"
#include "replace/native_state_posix.h"

// A file mounted onto its name (a bind mount) is refused before the whole
// file is read and written for a rename that fails with EBUSY. Only the
// system can say so: a file's device differs from its folder's also on an
// overlay whose layers lie on other file systems.
ReplaceStatus LockedFile::allowsReplacement() const {
  if (isMountRoot(file_)) return foundFailure(ReplaceReason::mountPoint);
  if (const std::optional<ReplaceReason> flag = renameRefusingFlag(state_->folder)) {
    return foundFailure(*flag, state_->folderName);
  }
  if (const std::optional<ReplaceReason> flag = renameRefusingFlag(file_)) {
    return foundFailure(*flag);
  }
  return ReplaceStatus::success();
}

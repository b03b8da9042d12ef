// A backup on POSIX systems where the names cannot be swapped: a hard link
// of the file, taken before the rename over it, renamed to the backup's
// name after it. Each step is one atomic call, so a power cut leaves the
// backup's name the old backup or the new one, and the link, if any, under
// a held name, kept and named.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/random_bytes.h"
#include "replace/backup_name.h"
#include "replace/failures.h"
#include "replace/locked_file.h"
#include "replace/native_state_posix.h"
#include "replace/scratch_name.h"
#include "replace/system_calls.h"

ReplaceStatus LockedFile::linkForBackup() {
  const std::string prefix = scratchPrefix<char>(state_->base, state_->settings.tag);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, kScratchRandomBytes> bytes{};
    randomBytes(bytes);
    const std::string link = heldFormOf<char>(prefix + scratchSuffix<char>(bytes), prefix);
    if (sys().linkat(state_->folder, state_->base.c_str(), state_->folder, link.c_str(), 0) == 0) {
      state_->backupLink = link;
      return ReplaceStatus::success();
    }
    if (errno != EEXIST) {
      return systemFailure(ReplaceAction::replace, errno, state_->folderName + "/" + link);
    }
  }
  return foundFailure(ReplaceReason::noFreeName);
}

ReplaceStatus LockedFile::backupLinkTakesItsName() {
  if (ReplaceStatus named = oldFileTakesBackupName(*state_, state_->backupLink); !named.ok()) {
    return named;
  }
  state_->backupLink.clear();
  return ReplaceStatus::success();
}

void LockedFile::dropBackupLink() noexcept {
  if (state_->backupLink.empty()) return;
  sys().unlinkat(state_->folder, state_->backupLink.c_str(), 0);
  state_->backupLink.clear();
}

// The old file is never moved aside here.
ReplaceStatus LockedFile::keepMovedAsideAsBackup() {
  return systemFailure(ReplaceAction::replace, ENOTSUP);
}

std::string LockedFile::backupName() const {
  return state_->backupBase.empty() ? std::string() : state_->folderName + "/" + state_->backupBase;
}

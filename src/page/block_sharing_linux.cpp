// Block sharing on Linux: FICLONE, which XFS (with reflink) and btrfs honour
// among others; the rest refuse it with EOPNOTSUPP, EXDEV or EINVAL.

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "page/block_sharing.h"

Expected<bool> clonePageInto(NativeFile page, NativeFile scratch, const std::string& scratchName) {
  if (ioctl(scratch, FICLONE, page) == 0) return true;
  // A refusal found partway (no space for the metadata, say) may leave
  // some blocks shared already.
  if (ftruncate(scratch, 0) != 0) return osFailure("truncate", scratchName, errno);
  return false;
}

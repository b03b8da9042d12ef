// Block sharing on Linux: FICLONE, which XFS (with reflink) and btrfs honour
// among others; the rest refuse it with EOPNOTSUPP, EXDEV or EINVAL.

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "page/prefix_clone.h"

bool clonePageInto(int pageFd, int scratchFd, int* error) {
  *error = 0;
  if (ioctl(scratchFd, FICLONE, pageFd) == 0) {
    return true;
  }
  // A refusal found partway (no space for the metadata, say) may leave
  // some blocks shared already.
  if (ftruncate(scratchFd, 0) != 0) {
    *error = errno;
  }
  return false;
}

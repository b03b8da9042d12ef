// FICLONE, which XFS (with reflink) and btrfs honour among others (the rest
// refuse it with EOPNOTSUPP, EXDEV or EINVAL); fallocate with
// FALLOC_FL_KEEP_SIZE; sync_file_range.

#include <fcntl.h>
#include <linux/fs.h>

#include "replace/block_sharing.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/system_calls.h"

ReplaceExpected<bool> cloneInto(NativeFile target, NativeFile scratch,
                                const std::string& scratchName) {
  if (sys().ioctl(scratch, FICLONE, static_cast<unsigned long>(target)) == 0) return true;
  // A refusal found partway (no space for the metadata, say) may leave
  // some blocks shared already.
  if (sys().ftruncate(scratch, 0) != 0) {
    return systemFailure(ReplaceAction::truncate, lastSystemError(), scratchName);
  }
  return false;
}

void reserveSpace(NativeFile file, std::uint64_t length) {
  if (length > 0) sys().fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

void startWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length) {
  sys().sync_file_range(file, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                        SYNC_FILE_RANGE_WRITE);
}

// File flags on Linux: FS_IOC_GETFLAGS on the folder's and the page's
// descriptors. File systems without such flags refuse the call; then there
// is nothing to find.

#include <linux/fs.h>
#include <sys/ioctl.h>

#include "page/file_flags.h"
#include "page/locked_page_posix.h"

namespace {

// The flag that forbids a rename over or in the file, as chattr names it;
// nullptr when there is none or the flags cannot be read.
const char* renameRefusal(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return nullptr;
  return (flags & FS_IMMUTABLE_FL) ? "immutable (chattr +i)"
         : (flags & FS_APPEND_FL)  ? "append-only (chattr +a)"
                                   : nullptr;
}

}  // namespace

Status flagsAllowReplacement(const LockedPage& page) {
  const LockedPage::Native& where = page.native();
  if (const char* refusal = renameRefusal(where.folder)) {
    return Status::failure(Status::Code::failed, "cannot replace " + page.name() + ": its folder " +
                                                     where.folderName + " is " + refusal +
                                                     ", so no file in it can be replaced");
  }
  if (const char* refusal = renameRefusal(page.handle())) {
    return Status::failure(Status::Code::failed, "cannot replace " + page.name() + ": it is " +
                                                     refusal + ", so it cannot be replaced");
  }
  return Status::success();
}

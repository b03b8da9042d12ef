// Folder flags on Linux: FS_IOC_GETFLAGS on the folder's descriptor. File
// systems without such flags refuse the call; then there is nothing to find.

#include <linux/fs.h>
#include <sys/ioctl.h>

#include "page/folder_flags.h"
#include "page/locked_page_posix.h"

Status folderTakesRenames(const LockedPage& page) {
  const LockedPage::Native& where = page.native();
  int flags = 0;
  if (ioctl(where.folder, FS_IOC_GETFLAGS, &flags) != 0) return Status();
  const char* refusal = (flags & FS_IMMUTABLE_FL) ? "immutable (chattr +i)"
                        : (flags & FS_APPEND_FL)  ? "append-only (chattr +a)"
                                                  : nullptr;
  if (refusal == nullptr) return Status();
  return Status::failure(Status::Code::failed, "cannot replace " + page.name() + ": its folder " +
                                                   where.folderName + " is " + refusal +
                                                   ", so no file in it can be replaced");
}

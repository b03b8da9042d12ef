// File flags on Windows: the page's read-only attribute. Windows refuses
// to rename over a read-only file (Wine does not, and would drop the
// attribute), so such a page is refused before anything is made.

#include "page/file_flags.h"
#include "page/locked_page_windows.h"

Status flagsAllowReplacement(const LockedPage& page) {
  if ((page.native().attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Status::failure(Status::Code::failed,
                           "cannot replace " + page.name() + ": the page is read-only");
  }
  return Status::success();
}

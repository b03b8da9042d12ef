// Block sharing where the system offers no way to ask for it (POSIX has
// none; ReFS's FSCTL_DUPLICATE_EXTENTS_TO_FILE would be Windows' and is not
// built): the page is always written in full.

#include "page/block_sharing.h"

Expected<bool> clonePageInto(NativeFile, NativeFile, const std::string&) {
  return false;
}

// Folder flags where the system offers no portable way to read them (POSIX
// has none; Windows has no folder flag that forbids a rename).

#include "page/folder_flags.h"

Status folderTakesRenames(const LockedPage&) {
  return Status();
}

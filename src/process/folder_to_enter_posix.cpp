#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "process/folder_to_enter.h"

namespace {

Status cannotEnter(const std::string& folder, int error) {
  return osFailure("enter the folder", folder, error);
}

}  // namespace

// Entering is searching: the x bit, for the user the process acts as.
Status checkFolderToEnter(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return cannotEnter(folder, errno);
  if (!S_ISDIR(info.st_mode)) return cannotEnter(folder, ENOTDIR);
  if (faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) return cannotEnter(folder, errno);
  return Status::success();
}

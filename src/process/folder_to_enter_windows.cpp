#include <windows.h>

#include "base/os_error.h"
#include "base/wide_text_windows.h"
#include "process/folder_to_enter.h"

namespace {

Status cannotEnter(const std::string& folder, DWORD error) {
  return osFailure("enter the folder", folder, static_cast<int>(error));
}

}  // namespace

// Windows lets everyone through the folders on a path (the traverse
// check is bypassed for every account by default): a folder is enough.
Status checkFolderToEnter(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(toUtf16(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return cannotEnter(folder, GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return cannotEnter(folder, ERROR_DIRECTORY);
  return Status::success();
}

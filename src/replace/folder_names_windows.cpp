#include "replace/folder_names_windows.h"

#include <windows.h>

#include "base/os_error.h"
#include "replace/native_state_windows.h"

Expected<std::vector<std::wstring>> namesBeginningWith(const std::wstring& folder,
                                                       const std::wstring& prefix) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return names;
    return osFailure("list the folder", displayPath(folder), static_cast<int>(error));
  }
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    return osFailure("list the folder", displayPath(folder), static_cast<int>(error));
  }
  return names;
}

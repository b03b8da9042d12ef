/*
 * Lists the names in a folder that match a pattern with FindFirstFileW and FindNextFileW. A folder
 * with no match gives an empty list, and any other failure names the folder.
 */
#include "replace/folder_names_windows.h"

#include <windows.h>

#include "replace/failures.h"
#include "replace/native_state_windows.h"
#include "replace/system_calls.h"

ReplaceExpected<std::vector<std::wstring>> namesIn(const std::wstring& folder,
                                                   const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = sys().FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return names;
    return systemFailure(ReplaceAction::listFolder, static_cast<int>(error), displayPath(folder));
  }
  do {
    names.emplace_back(found.cFileName);
  } while (sys().FindNextFileW(search, &found));
  // FindNextFileW returns false at the end as well as on an error; only ERROR_NO_MORE_FILES means
  // the listing is complete.
  const DWORD error = GetLastError();
  sys().FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    return systemFailure(ReplaceAction::listFolder, static_cast<int>(error), displayPath(folder));
  }
  return names;
}

// Without the separator, which tells the forms apart.
ReplaceExpected<std::vector<std::wstring>> scratchNamesIn(const std::wstring& folder,
                                                          const std::wstring& prefix) {
  // Dropping the prefix's last character, its separator, and adding * lets one search match both
  // forms.
  return namesIn(folder, prefix.substr(0, prefix.size() - 1) + L"*");
}

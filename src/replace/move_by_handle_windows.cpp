/*
 * Moves an open file by filling a variable-length FILE_RENAME_INFO with the target path and
 * handing it to SetFileInformationByHandle.
 */
#include "replace/move_by_handle_windows.h"

#include <algorithm>
#include <vector>

#include "replace/system_calls.h"

// FileRenameInfo, which Wine takes too; FileRenameInfoEx (Windows 10
// 1607) it refuses.
bool moveByHandle(HANDLE file, const std::wstring& to, bool replacing) {
  const std::size_t nameBytes = to.size() * sizeof(wchar_t);
  // The struct already declares one name unit, so this zero-filled buffer leaves a spare unit
  // after the copied path.
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replacing ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  // Counted in bytes, without a final null: a four-character target gives 8.
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(to.begin(), to.end(), info->FileName);
  return sys().SetFileInformationByHandle(file, FileRenameInfo, info,
                                          static_cast<DWORD>(buffer.size())) != 0;
}

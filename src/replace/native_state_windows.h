#pragma once

// The Windows replacement's own state.

#include <windows.h>

#include <string>

#include "base/wide_text_windows.h"
#include "replace/native_state.h"
#include "replace/scratch_name.h"

struct NativeState {
  explicit NativeState(const ReplacementSettings& given) : settings(given) {}
  NativeState(const NativeState&) = delete;
  NativeState& operator=(const NativeState&) = delete;
  ~NativeState();

  ReplacementSettings settings;
  // The locked file: its final path, links resolved, and its folder, both
  // in the "\\?\" form; its attributes; the named mutex, once taken.
  std::wstring path;
  std::wstring folder;
  DWORD attributes = 0;
  HANDLE lock = nullptr;
  // Set while the file is opened under the lock: it is then opened to be
  // held, sharing reading only, until the run ends.
  bool holdWhenOpened = false;
  // The path the file was moved aside to, while it is there.
  std::wstring aside;
  // The old file's backup, by path; empty: none.
  std::wstring backup;
  // The scratch file's path.
  std::wstring scratchPath;
  // The file's DACL and its flags; access lies within security.
  PSECURITY_DESCRIPTOR security = nullptr;
  PACL access = nullptr;
};

// For messages: without the "\\?\" prefix of final paths.
inline std::string displayPath(const std::wstring& path) {
  return toUtf8(path.starts_with(L"\\\\?\\") ? path.substr(4) : path);
}

// The prefix of the file's scratch names and of the names it is moved
// aside to: ".<file>.<tag>-".
inline std::wstring scratchPrefixOf(const NativeState& state) {
  const std::wstring& path = state.path;
  return scratchPrefix<wchar_t>(std::wstring_view(path).substr(path.find_last_of(L'\\') + 1),
                                state.settings.tag);
}

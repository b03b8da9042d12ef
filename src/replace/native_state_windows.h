#pragma once

// The Windows replacement's own state.

#include <windows.h>

#include <string>

#include "base/wide_text_windows.h"
#include "replace/native_state.h"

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
  // The scratch file's path; whether a rename by handle is still to be
  // tried; whether a try of the rename saw the file held by another
  // program.
  std::wstring scratchPath;
  bool renameByHandle = true;
  bool heldByAnother = false;
  // The file's DACL and its flags; access lies within security.
  PSECURITY_DESCRIPTOR security = nullptr;
  PACL access = nullptr;
};

// For messages: without the "\\?\" prefix of final paths.
inline std::string displayPath(const std::wstring& path) {
  return toUtf8(path.starts_with(L"\\\\?\\") ? path.substr(4) : path);
}

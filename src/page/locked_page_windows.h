#pragma once

// The Windows page's own state, for the Windows sources of the page's
// other concepts.

#include <windows.h>

#include <string>

#include "base/wide_text_windows.h"
#include "page/locked_page.h"

struct LockedPage::Native {
  std::wstring path;    // the final path, links resolved, in the "\\?\" form
  std::wstring folder;  // the same form
  DWORD attributes = 0;
  HANDLE lock = nullptr;  // the named mutex, once taken
};

// For messages: without the "\\?\" prefix of final paths.
inline std::string displayPath(const std::wstring& path) {
  return toUtf8(path.starts_with(L"\\\\?\\") ? path.substr(4) : path);
}

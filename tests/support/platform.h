#pragma once

#include <string>

// What the tests expect to differ between platforms.

#ifdef _WIN32
// The console is in text mode: each line feed reaches it as CR LF.
inline std::string console(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
inline constexpr int kFileNotFoundError = 2;  // ERROR_FILE_NOT_FOUND
#else
inline std::string console(std::string text) {
  return text;
}
inline constexpr int kFileNotFoundError = 2;  // ENOENT
#endif

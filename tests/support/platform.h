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

// POSIX arguments are bytes and may be any bytes; Windows arguments are
// UTF-16 and can only be wrong by an unpaired surrogate.
#ifdef _WIN32
inline constexpr bool kArgumentsAreBytes = false;
#else
inline constexpr bool kArgumentsAreBytes = true;
#endif

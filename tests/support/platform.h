#pragma once

#include <string>
#include <vector>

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
// The system's reason for a missing file, as the tool reports it (without
// the final full stop): Windows says it one way, Wine another.
inline const std::vector<std::string> kFileNotFoundTexts = {
    "The system cannot find the file specified", "File not found"};
// The system's code for it: ERROR_FILE_NOT_FOUND.
inline constexpr int kFileNotFound = 2;
#else
inline std::string console(std::string text) {
  return text;
}
inline const std::vector<std::string> kFileNotFoundTexts = {"No such file or directory"};
// The system's code for it: ENOENT.
inline constexpr int kFileNotFound = 2;
#endif

// POSIX arguments are bytes and may be any bytes; Windows arguments are
// UTF-16 and can only be wrong by an unpaired surrogate.
#ifdef _WIN32
inline constexpr bool kArgumentsAreBytes = false;
#else
inline constexpr bool kArgumentsAreBytes = true;
#endif

// Windows' commands answer "/?" with their help; elsewhere it is a word
// like any other.
#ifdef _WIN32
inline constexpr bool kSlashQuestionMarkIsHelp = true;
#else
inline constexpr bool kSlashQuestionMarkIsHelp = false;
#endif

// The plain POSIX build (ADDCURSOR_GENERIC_POSIX) leaves out the Linux
// sources: the copy of ACLs and extended attributes, and the check of a
// folder's append-only and immutable flags (elsewhere such a folder fails
// at the rename, with the system's reason).
#if defined(__linux__) && !defined(ADDCURSOR_GENERIC_POSIX)
inline constexpr bool kLinuxSourcesBuilt = true;
#else
inline constexpr bool kLinuxSourcesBuilt = false;
#endif
inline constexpr bool kCopiesExtendedAttributes = kLinuxSourcesBuilt;
inline constexpr bool kReadsFileFlags = kLinuxSourcesBuilt;

#ifdef _WIN32
inline constexpr bool kIsWindows = true;
#else
inline constexpr bool kIsWindows = false;
#endif

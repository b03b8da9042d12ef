/*
 * On Windows, arguments and environment values are read as UTF-16 and converted to UTF-8. Text for
 * a real console is written as UTF-16 through WriteConsoleW, while any other stream gets the UTF-8
 * bytes unchanged.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "base/wide_text_windows.h"
#include "process/console.h"

std::vector<std::string> programArguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(toUtf8(argv[i]));
  }
  return arguments;
}

bool writeText(std::FILE* stream, std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails on a pipe or a file, which is how a console is told apart from them.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  // What the stream holds must reach the console first.
  if (std::fflush(stream) != 0) {
    return false;
  }
  const std::wstring wide = toUtf16(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    // Never split a surrogate pair between two writes.
    if (done + chunk < wide.size() && IS_HIGH_SURROGATE(wide[done + chunk - 1])) --chunk;
    if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    // A partial write resumes where it stopped, and a write of zero units counts as failure, so
    // the loop cannot spin.
    done += written;
  }
  return true;
}

// getenv would give the value in the ANSI code page.
std::optional<std::string> environmentValue(const char* name) {
  const std::wstring wideName = toUtf16(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  // A zero size means either an unset variable or an empty value, and only ERROR_ENVVAR_NOT_FOUND
  // means unset.
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // A value that grew between the two calls is given as empty.
  if (length == 0 || length >= size) return std::string();
  value.resize(length);
  return toUtf8(value);
}

void useBinaryMode(std::FILE* stream) {
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}

#include <windows.h>

#include <array>

#include "base/file_io.h"
#include "base/os_error.h"
#include "base/wide_text_windows.h"
#include "process/program_input.h"

namespace {

// A console hands bytes over in its code page, which would turn every
// character outside it into '?': it is read as UTF-16 instead. A line that
// starts with Ctrl-Z ends the input, as it ends a console's text for the C
// runtime.
Expected<std::string> readConsole(HANDLE console) {
  std::wstring text;
  std::size_t lineStart = 0;
  std::array<wchar_t, 4096> buffer;
  for (;;) {
    DWORD count = 0;
    if (!ReadConsoleW(console, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
      return osFailure("read", "standard input", static_cast<int>(GetLastError()));
    }
    if (count == 0) break;
    text.append(buffer.data(), count);
    for (; lineStart < text.size(); ++lineStart) {
      if (text[lineStart] == L'\x1A') {
        text.resize(lineStart);
        return toUtf8(text);
      }
      const std::size_t end = text.find(L'\n', lineStart);
      if (end == std::wstring::npos) break;
      lineStart = end;
    }
  }
  return toUtf8(text);
}

}  // namespace

// A process started without standard input has none to read: an empty
// list, as from the null device.
Expected<std::string> readStandardInput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::string();
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) return readConsole(input);
  return readToEnd(input, "standard input");
}

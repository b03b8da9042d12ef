// Stands in for powershell.exe under Wine, which has none. It records the
// arguments it receives, one to a line, in powershell-args.txt in the
// current folder, so a test sees what setcursor.cmd really passed through
// cmd's quoting, and exits with the status in FAKE_POWERSHELL_STATUS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  std::FILE* record = _wfopen(L"powershell-args.txt", L"wb");
  if (record == nullptr) {
    return 99;
  }
  for (int i = 1; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
    text.pop_back();  // the terminator
    std::fprintf(record, "%s\n", text.c_str());
  }
  std::fclose(record);
  const wchar_t* status = _wgetenv(L"FAKE_POWERSHELL_STATUS");
  return status != nullptr ? _wtoi(status) : 0;
}

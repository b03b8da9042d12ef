// Stands in for reloadcursors.exe in tests/setcursor_test.sh. Wine refuses
// the real helper's reload, so only a stand-in shows how setcursor.cmd
// takes a reload that works. Asked to check a file (--check FILE), it
// takes every file for a cursor and records the path it was given, in
// UTF-8, in check-ran.txt in the current folder, so the test sees the path
// the script passed. Asked to reload, it records how many arguments it got
// in reload-ran.txt (the script must hand it none, so nothing of a path
// can reach it) and exits with FAKE_RELOAD_STATUS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

int record(const char* file, const std::string& text) {
  std::FILE* out = std::fopen(file, "wb");
  if (out == nullptr) return 99;
  std::fputs(text.c_str(), out);
  std::fclose(out);
  return 0;
}

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.resize(bytes.size() - 1);
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"--check") == 0) {
    return record("check-ran.txt", utf8(argv[2]) + "\n");
  }
  if (record("reload-ran.txt", std::to_string(argc - 1) + "\n") != 0) return 99;
  const char* status = std::getenv("FAKE_RELOAD_STATUS");
  return status != nullptr ? std::atoi(status) : 99;
}

// Stands in for reloadcursors.exe in tests/setcursor_test.sh. Wine refuses
// the real helper's call, so only a stand-in shows how setcursor.cmd takes a
// reload that works. It records how many arguments it got in
// reload-ran.txt in the current folder (the script must hand it none, so
// nothing of a path can reach it) and exits with FAKE_RELOAD_STATUS.
#include <cstdio>
#include <cstdlib>

int main(int argc, char**) {
  std::FILE* record = std::fopen("reload-ran.txt", "wb");
  if (record == nullptr) {
    return 99;
  }
  std::fprintf(record, "%d\n", argc - 1);
  std::fclose(record);
  const char* status = std::getenv("FAKE_RELOAD_STATUS");
  return status != nullptr ? std::atoi(status) : 99;
}

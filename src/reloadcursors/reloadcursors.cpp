// reloadcursors: makes Windows reload the current user's cursors from the
// registry now, rather than at the next sign-in. setcursor.cmd runs it from
// its own folder after writing the new pointer there, since a batch file
// cannot call SystemParametersInfoW itself. Before that, the script asks it
// whether Windows loads the file as a cursor at all: the registry takes any
// path, and a file Windows cannot load leaves the user without the pointer
// they chose.
//
//   reloadcursors.exe                  reload the cursors
//   reloadcursors.exe --check FILE     only check that FILE loads as a cursor
//
// Exit status: 0 reloaded (or FILE loads), 1 Windows refused (the message
// on standard error gives its error number; a check prints nothing), 2
// wrong arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// LoadCursorFromFileW is how a cursor file of the user's scheme is read:
// it takes static (.cur) and animated (.ani) cursors alike. The path comes
// from the UTF-16 command line, never through the ANSI code page.
bool loadsAsCursor(const wchar_t* file) {
  const HCURSOR cursor = LoadCursorFromFileW(file);
  if (cursor == nullptr) return false;
  DestroyCursor(cursor);
  return true;
}

int reload() {
  // SPIF_SENDCHANGE alone: the registry already holds the new pointer, so
  // there is nothing to write back, but running programs must hear of it.
  if (SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, SPIF_SENDCHANGE)) {
    return 0;
  }
  const DWORD error = GetLastError();
  std::fprintf(
      stderr,
      "reloadcursors: Windows did not reload the cursors (SystemParametersInfoW error %lu)\n",
      static_cast<unsigned long>(error));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 1) return reload();
  if (argc == 3 && std::wcscmp(argv[1], L"--check") == 0 && argv[2][0] != L'\0') {
    return loadsAsCursor(argv[2]) ? 0 : 1;
  }
  std::fputs("usage: reloadcursors.exe [--check CURSORFILE]\n", stderr);
  return 2;
}

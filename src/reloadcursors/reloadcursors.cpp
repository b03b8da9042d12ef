// reloadcursors: makes Windows reload the current user's cursors from the
// registry now, rather than at the next sign-in. setcursor.cmd runs it from
// its own folder after writing the new pointer there, since a batch file
// cannot call SystemParametersInfoW itself.
//
// Exit status: 0 reloaded, 1 Windows refused (the message on standard error
// gives its error number).
#include <windows.h>

#include <cstdio>

int main() {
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

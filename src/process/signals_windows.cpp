#include <windows.h>

#include "process/signals.h"

namespace {

// Ends the process as Ctrl-C should, with a failure status: under Wine the
// default handler exits with 0. TerminateProcess, not ExitProcess: the main
// thread may hold the C runtime's locks.
BOOL WINAPI endOnInterrupt(DWORD) {
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

// Windows has no SIGPIPE or SIGXFSZ: a broken pipe and a full disk are
// already error values.
void setUpSignals() {
  SetConsoleCtrlHandler(endOnInterrupt, TRUE);
}

// Interrupt cleanup with the console control handler, which runs on a
// thread of its own: the main thread holds gCleanupLock while it creates,
// renames or removes the scratch file, and a Ctrl-C waits for it.

#include <windows.h>

#include "replace/interrupt_cleanup.h"

namespace {

SRWLOCK gCleanupLock = SRWLOCK_INIT;
HANDLE gArmedScratch = INVALID_HANDLE_VALUE;
bool gHeldForGood = false;  // read and written under gCleanupLock

// Ends the process as Ctrl-C should, with a failure status (under Wine the
// default handler exits with 0). TerminateProcess, not ExitProcess: the
// main thread may hold the C runtime's locks. With nothing armed, the
// handlers installed before this one decide.
BOOL WINAPI removeScratchOnInterrupt(DWORD) {
  AcquireSRWLockExclusive(&gCleanupLock);
  if (gHeldForGood) {
    ReleaseSRWLockExclusive(&gCleanupLock);
    return TRUE;  // handled: the run goes on to its own status
  }
  if (gArmedScratch == INVALID_HANDLE_VALUE) {
    ReleaseSRWLockExclusive(&gCleanupLock);
    return FALSE;
  }
  FILE_DISPOSITION_INFO remove{TRUE};
  SetFileInformationByHandle(gArmedScratch, FileDispositionInfo, &remove, sizeof remove);
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

// Installed with the first hold, not the first arming: a file is created
// under a hold and armed after, and a Ctrl-C in between must wait for the
// arming, which only this handler does. Called last, it is asked first.
InterruptHold::InterruptHold() {
  static const bool installed = SetConsoleCtrlHandler(removeScratchOnInterrupt, TRUE) != 0;
  static_cast<void>(installed);
  AcquireSRWLockExclusive(&gCleanupLock);
}

// The lock is let go either way: held for good, the handler only returns.
InterruptHold::~InterruptHold() {
  if (forGood_) gHeldForGood = true;
  ReleaseSRWLockExclusive(&gCleanupLock);
}

void armCleanup(NativeFile, const std::string&, NativeFile file) {
  gArmedScratch = file;
}

void disarmCleanup() {
  gArmedScratch = INVALID_HANDLE_VALUE;
}

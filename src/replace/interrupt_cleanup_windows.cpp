// Interrupt cleanup with the console control handler, which runs on a
// thread of its own: the main thread holds gCleanupLock while it creates,
// renames or removes the scratch file, and a Ctrl-C waits for it.

#include <windows.h>

#include <cassert>

#include "replace/interrupt_cleanup.h"

namespace {

SRWLOCK gCleanupLock = SRWLOCK_INIT;
HANDLE gArmedScratch = INVALID_HANDLE_VALUE;
bool gHeldForGood = false;  // read and written under gCleanupLock
int gHoldDepth = 0;         // the main thread's alone

// The program's one Ctrl-C handler: ends the process as Ctrl-C should, with
// a failure status (under Wine the default handler exits with 0), after
// removing the armed scratch file, or lets the run go on to its own status
// once it holds interrupts for good. TerminateProcess, not ExitProcess:
// the main thread may hold the C runtime's locks.
BOOL WINAPI removeScratchOnInterrupt(DWORD) {
  AcquireSRWLockExclusive(&gCleanupLock);
  if (gHeldForGood) {
    ReleaseSRWLockExclusive(&gCleanupLock);
    return TRUE;  // handled: the run goes on to its own status
  }
  if (gArmedScratch != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(gArmedScratch, FileDispositionInfo, &remove, sizeof remove);
  }
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

// Once. Called last, it is asked first.
void installInterruptHandler() {
  static const bool installed = SetConsoleCtrlHandler(removeScratchOnInterrupt, TRUE) != 0;
  static_cast<void>(installed);
}

// Installed with the first hold at the latest, not the first arming: a
// file is created under a hold and armed after, and a Ctrl-C in between
// must wait for the arming, which only this handler does. An SRW lock
// taken twice by one thread deadlocks: only the outermost hold takes it.
InterruptHold::InterruptHold() {
  installInterruptHandler();
  if (gHoldDepth++ == 0) AcquireSRWLockExclusive(&gCleanupLock);
}

// The lock is let go either way: held for good, the handler only returns.
InterruptHold::~InterruptHold() {
  assert(gHoldDepth > 0 && "a hold ended that never began");
  if (--gHoldDepth == 0) ReleaseSRWLockExclusive(&gCleanupLock);
}

// Called under a hold, so under the lock the handler reads it with.
void InterruptHold::forGood() {
  assert(gHoldDepth > 0 && "held for good outside a hold");
  gHeldForGood = true;
}

void armCleanup(NativeFile, const std::string&, NativeFile file) {
  gArmedScratch = file;
}

void disarmCleanup() {
  gArmedScratch = INVALID_HANDLE_VALUE;
}

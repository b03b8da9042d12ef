#pragma once

// Interrupt cleanup: while a scratch file exists, any signal whose default
// action ends the process (Ctrl-C on Windows) removes it before the process
// ends, and the process still ends as that signal would have it (with
// STATUS_CONTROL_C_EXIT on Windows). From just before the rename over the
// file on, every signal that can be blocked is held for good: a run that
// has replaced the file ends with its own status, never by a late signal.
// The handlers are installed as the first file is armed (POSIX), as git's
// tempfile installs its own when it first needs them, and a signal ignored
// or handled by then keeps that. On Windows the one Ctrl-C handler of the
// program is this one, installed as the program starts
// (installInterruptHandler) or as the first hold begins, which comes
// before the first arming (a Ctrl-C must wait for a file being created to
// be armed).

#include <string>

#include "base/native_file.h"

// Holds interrupts off while the armed file is created, renamed or removed;
// one that comes meanwhile takes effect when the outermost hold ends.
// Holds nest by counting: only the outermost saves and restores the signal
// mask (POSIX) or takes and lets go of the cleanup lock (Windows), so a
// step that holds may call one that holds too. Holds end in the reverse
// order they began, as scopes do; anything else is a fault, asserted.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

  // Until the process ends, no interrupt ends it: the outermost hold's end
  // lets nothing through any more.
  void forGood();
};

// Windows: installs the program's one Ctrl-C handler now, which ends the
// run with STATUS_CONTROL_C_EXIT (removing the armed file first, if any),
// as a program should from its start; it is installed with the first hold
// otherwise. POSIX: nothing (each signal's handler is installed as the
// first file is armed, and a signal's default action already ends the
// process).
void installInterruptHandler();

// The file an interrupt removes: the folder and name on POSIX systems
// (where the handler unlinks it), the handle on Windows (where it is
// deleted through the handle). Call both under a hold.
void armCleanup(NativeFile folder, const std::string& name, NativeFile file);
void disarmCleanup();

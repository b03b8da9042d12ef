#pragma once

// Interrupt cleanup: while a scratch file exists, any signal whose default
// action ends the process (Ctrl-C on Windows) removes it before the process
// ends, and the process still ends as that signal would have it (with
// STATUS_CONTROL_C_EXIT on Windows). From just before the rename over the
// file on, every signal that can be blocked is held for good: a run that
// has replaced the file ends with its own status, never by a late signal.
// The handlers are installed as the first file is armed (POSIX), or as the
// first hold begins, which comes before it (Windows, where a Ctrl-C must
// wait for a file being created to be armed), as git's tempfile installs
// its own when it first needs them; a signal ignored or handled by then
// keeps that.

#include <string>

#include "base/native_file.h"

// Holds interrupts off while the armed file is created, renamed or removed;
// one that comes meanwhile takes effect when the hold ends. Holds do not
// nest.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

  // Until the process ends, no interrupt ends it.
  void forGood() { forGood_ = true; }

 private:
  bool forGood_ = false;
};

// The file an interrupt removes: the folder and name on POSIX systems
// (where the handler unlinks it), the handle on Windows (where it is
// deleted through the handle). Call both under a hold.
void armCleanup(NativeFile folder, const std::string& name, NativeFile file);
void disarmCleanup();

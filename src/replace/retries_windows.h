#pragma once

// Windows lets other programs (a scanner, an indexer, an editor) hold a
// file for a moment in ways that make an open or a rename fail; such a
// failure is retried for a while before it counts.

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/status.h"

// Another program holds the file for a moment.
inline bool isSharingConflict(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Retries an operation that failed for a passing reason, for about two
// seconds in all. Any other failure ends it at once.
template <typename Passing, typename Operation>
DWORD withRetries(Passing passing, Operation operation) {
  DWORD pause = 10;
  DWORD waited = 0;
  for (;;) {
    if (operation()) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (!passing(error) || waited >= 2000) return error;
    Sleep(pause);
    waited += pause;
    pause = std::min<DWORD>(pause * 2, 250);
  }
}

// A failure while another program holds the file, with what to do.
inline Status heldByAnotherProgram(const Status& failure, const std::string& noun) {
  return Status::failure(Status::Code::failed, failure.message() + " (another program holds the " +
                                                   noun + " open; close it and try again)");
}

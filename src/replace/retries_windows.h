#pragma once

// Windows lets other programs (a scanner, an indexer, an editor) hold a
// file for a moment in ways that make an open or a rename fail; such a
// failure is retried, with the replacement's one backoff, before it counts.

#include <windows.h>

#include "replace/backoff.h"
#include "replace/replacement.h"
#include "replace/replacement_settings.h"

// Another program holds the file for a moment.
inline bool isSharingConflict(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Retries an operation that failed for a passing reason, for as long as a
// refusal for a moment is waited for. Any other failure ends it at once.
template <typename Passing, typename Operation>
DWORD withRetries(Passing passing, Operation operation) {
  Backoff backoff(kRefusedForNowPauses, kRefusedForNowPatience);
  for (;;) {
    if (operation()) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (!passing(error) || !backoff.pause()) return error;
  }
}

// A failure while another program holds the file: its user can close that
// program and try again.
inline ReplaceStatus heldByAnotherProgram(const ReplaceStatus& failure) {
  ReplaceFailure held = failure.failure();
  held.heldByAnother = true;
  return held;
}

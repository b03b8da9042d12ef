#pragma once

// The replacement's seam to the system. Every call the library makes to
// the system on a file or folder goes through one table per platform
// (system_calls_posix.h, system_calls_windows.h), one entry per call and
// named by it, as SQLite routes its calls through aSyscall. The library
// calls sys().renameat(...), never ::renameat(...).
//
// Why: the protocol's promises are about what happens between two calls
// and when one of them fails. Tests replace entries to fail the n-th call
// of a name with an error, to run another program's change between two
// calls, or to simulate a crash by failing every later call without making
// it; so every step's failure and every window of the protocol is proved
// in-process, as an ordinary user, in milliseconds
// (tests/replace/support/system_call_seam.h). Nothing else replaces them.
//
// Each platform's header lists its calls once, as rows of
// ADDCURSOR_SYSTEM_CALLS(CALL), each CALL(result, name, (parameters),
// (arguments), failure): failure is what the call returns when it fails,
// with the reason in errno (GetLastError() on Windows). From that one list
// come the table's entries, their defaults (the system's own calls of the
// same name and arguments) and the tests' stand-ins.
//
// Left out, on purpose: the signal handler's unlink (it must stay
// async-signal-safe, which a replaced entry need not be), the signal mask
// and the Windows cleanup lock (process state, not the file system), and
// the random bytes of the scratch name (base/random_bytes.h, which cannot
// fail).

#ifdef _WIN32
#include "replace/system_calls_windows.h"
#else
#include "replace/system_calls_posix.h"
#endif

struct SystemCalls {
#define ADDCURSOR_SYSTEM_CALL_ENTRY(result, name, parameters, arguments, failure) \
  result(*name) parameters;
  ADDCURSOR_SYSTEM_CALLS(ADDCURSOR_SYSTEM_CALL_ENTRY)
#undef ADDCURSOR_SYSTEM_CALL_ENTRY
};

// The table the library calls through.
SystemCalls& sys() noexcept;
// The system's own calls, for putting an entry back.
const SystemCalls& originalSystemCalls() noexcept;

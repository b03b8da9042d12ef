// The table: each entry starts as the system's call of its name, from the
// platform's own list (system_calls_posix.h, system_calls_windows.h).

#include "replace/system_calls.h"

namespace {

// The system's own functions, some of them variadic (open, openat, fcntl,
// ioctl), overloaded by fortification or imported from a DLL, called with
// the entry's fixed arguments.
const SystemCalls kOriginal = {
#define ADDCURSOR_SYSTEM_CALL_DEFAULT(result, name, parameters, arguments, failure) \
  [] parameters -> result { return ::name arguments; },
    ADDCURSOR_SYSTEM_CALLS(ADDCURSOR_SYSTEM_CALL_DEFAULT)
#undef ADDCURSOR_SYSTEM_CALL_DEFAULT
};

SystemCalls gCalls = kOriginal;

}  // namespace

SystemCalls& sys() noexcept {
  return gCalls;
}

const SystemCalls& originalSystemCalls() noexcept {
  return kOriginal;
}

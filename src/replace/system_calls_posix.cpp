// The POSIX table: each entry starts as the system's call of its name.

#include "replace/system_calls.h"

namespace {

// The C library's own functions, some of them variadic (open, openat,
// fcntl, ioctl) or overloaded by fortification, called with the entry's
// fixed arguments.
constexpr SystemCalls kOriginal = {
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

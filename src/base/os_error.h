#pragma once

// The operating system's errors, as the messages show them.

#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

// The platform's text for an error code (errno on POSIX, GetLastError on
// Windows); one source file per platform.
std::string describeOsError(int errorCode);

// "cannot <action> <path>: <reason>", with the reason of the platform's
// error code.
inline Status osFailure(std::string_view action, std::string_view path, int errorCode,
                        Status::Code code = Status::Code::failed) {
  std::string message = "cannot ";
  message += action;
  message += ' ';
  message += path;
  message += ": ";
  message += describeOsError(errorCode);
  return Status::failure(code, std::move(message));
}

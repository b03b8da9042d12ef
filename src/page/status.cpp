#include "page/status.h"

// Builds a failure whose message reads "cannot <action> <path>: <system's reason>", with the given
// code.
Status osFailure(std::string_view action, std::string_view path, int errorCode, Status::Code code) {
  std::string message = "cannot ";
  message += action;
  message += ' ';
  message += path;
  message += ": ";
  message += describeOsError(errorCode);
  return Status::failure(code, std::move(message));
}

/*
 * Turns a system error number into its message text through the C library's strerror.
 */
#include <cstring>

#include "page/os_error.h"

std::string describeOsError(int errorCode) {
  return std::strerror(errorCode);
}

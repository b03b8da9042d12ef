/*
 * Returns the C library's text for an errno value, copied into a std::string.
 */
#include <cstring>

#include "base/os_error.h"

std::string describeOsError(int errorCode) {
  return std::strerror(errorCode);
}

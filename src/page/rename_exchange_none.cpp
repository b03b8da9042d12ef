// POSIX has no atomic swap of two names.

#include <cerrno>

#include "page/rename_exchange.h"

int exchangeNames(int, const char*, const char*) {
  return EINVAL;
}

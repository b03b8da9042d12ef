/*
 * Name swapping is unavailable here: every call fails with EINVAL.
 */
#include <cerrno>

#include "replace/name_exchange.h"

int exchangeNames(int, const char*, const char*) {
  return EINVAL;
}

/*
 * Swaps two names within one folder atomically via renameat2, returning zero or errno.
 */
#include <cerrno>
#include <cstdio>

#include "replace/name_exchange.h"
#include "replace/system_calls.h"

int exchangeNames(int folder, const char* first, const char* second) {
  return sys().renameat2(folder, first, folder, second, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

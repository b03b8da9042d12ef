/*
 * Swaps two names in one folder with renameat2 and RENAME_EXCHANGE.
 */
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "page/rename_exchange.h"

int exchangeNames(int folder, const char* first, const char* second) {
  return renameat2(folder, first, folder, second, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

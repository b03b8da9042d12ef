#pragma once

// Swaps two names of one folder in one atomic step, where the system can
// (Linux's renameat2 with RENAME_EXCHANGE: name_exchange_linux.cpp): each
// name then gives the file the other gave, and neither is ever missing.
// 0 once swapped, else the errno: EINVAL (or ENOSYS) where the system or
// the file system cannot swap (always, in name_exchange_none.cpp), ENOENT
// where a name gives nothing.
int exchangeNames(int folder, const char* first, const char* second);

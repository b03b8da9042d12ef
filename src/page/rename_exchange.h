#pragma once

// Swapping two names of one folder in one atomic step, where the system
// has it (Linux's renameat2 with RENAME_EXCHANGE): each name then gives
// the file the other gave, and neither is ever missing.

// 0 once swapped, else the errno: EINVAL (or ENOSYS) where the system or
// the file system cannot swap, ENOENT where a name gives nothing.
int exchangeNames(int folder, const char* first, const char* second);

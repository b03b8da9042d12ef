#pragma once

// Whether an open file belongs to the account this process runs as: its
// user, or the group an elevated administrator's files get (the token's
// owner). False where it cannot be told.

#include <windows.h>

bool ownedByThisUser(HANDLE file);

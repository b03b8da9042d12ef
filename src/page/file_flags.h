#pragma once

// Flags of the page and its folder that forbid the replacement. A folder
// marked append-only or immutable (Linux's chattr +a, +i) lets a file be
// created in it but none be renamed or removed: the scratch file could be
// made but neither renamed over the page nor removed again. A page marked
// so cannot be renamed over, so the run would do all its work to fail at
// the end.

#include "base/status.h"
#include "page/locked_page.h"

// Fails, naming the flag and what carries it, where the page or its folder
// cannot take the rename; asked before anything is created in the folder.
// Where the system has no such flags (or no way to read them), there is
// nothing to find.
Status flagsAllowReplacement(const LockedPage& page);

#pragma once

// Flags of the page's folder that forbid what the replacement does in it.
// A folder marked append-only or immutable (Linux's chattr +a, +i) lets a
// file be created in it but none be renamed or removed: the scratch file
// could be made but neither renamed over the page nor removed again.

#include "base/status.h"
#include "page/locked_page.h"

// Fails, naming the flag, where the page's folder cannot take a rename;
// asked before anything is created in it. Where the system has no such
// flags (or no way to read them), there is nothing to find.
Status folderTakesRenames(const LockedPage& page);

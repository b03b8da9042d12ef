#pragma once

// A file's own flags, as Linux's chattr sets them (file_flags_linux.cpp),
// and whether a file is a mount point; where the system has neither
// (file_flags_none.cpp), a file has no flags and is never a mount point
// (a rename onto one then fails by itself, before anything is lost).

#include <optional>
#include <string>

#include "replace/replacement.h"

// The flag of a file or folder that forbids a rename over it or in it:
// immutable (chattr +i) or appendOnly (chattr +a); nullopt when there is
// none or the flags cannot be read.
std::optional<ReplaceReason> renameRefusingFlag(int fd);

// Whether the open file is the root of a mount of its own (a file bind
// mounted onto a name), which no rename can replace; false where it cannot
// be told.
bool isMountRoot(int fd);

// The flags of a file that its replacement keeps, those a process may set
// on a file of its own: no dump (chattr +d), no access times (+A),
// synchronous updates (+S) and no copy on write (+C); 0 where the file has
// none, or no way to read them.
unsigned keptFlags(int fd);
// Gives the file these flags (kept ones): no copy on write takes only on
// an empty file, so call it before anything is written. The letters of
// those the system would not set, as chattr names them; empty when all
// were set.
std::string giveFlags(int fd, unsigned flags);

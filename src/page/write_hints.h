#pragma once

// Hints that make writing a large new page cheaper where the system takes
// them; a system that does not is no worse off. Neither can fail a run:
// the sync is what counts.

#include <cstdint>

#include "base/native_file.h"

// Reserves room for length bytes without changing the file's size, so the
// file system can lay the new page out in one piece.
void reserveSpace(NativeFile file, std::uint64_t length);

// Hands the given range to the disk without waiting, so the writing
// overlaps the rest of the pass and the final sync has less left to do.
void startWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length);

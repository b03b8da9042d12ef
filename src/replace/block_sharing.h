#pragma once

// Block sharing and write hints: what makes writing a large new file
// cheaper where the system offers it (Linux: block_sharing_linux.cpp), and
// nothing elsewhere (block_sharing_none.cpp), which is then no worse off.

#include <cstdint>
#include <string>

#include "base/native_file.h"
#include "replace/replacement.h"

// On file systems that can share blocks between files (XFS with reflink,
// btrfs, ...): makes the empty scratch file a copy of the whole target
// that shares the target's blocks, at the cost of a few metadata updates
// whatever the size. False where the file system refuses (no support,
// another device, a swap file, ...): the scratch file is then empty again,
// or, should emptying it fail, the failure says why.
ReplaceExpected<bool> cloneInto(NativeFile target, NativeFile scratch,
                                const std::string& scratchName);

// Hints; neither can fail a run: the sync is what counts.
// Reserves room for length bytes without changing the file's size, so the
// file system can lay it out in one piece.
void reserveSpace(NativeFile file, std::uint64_t length);
// Hands the given range to the disk without waiting, so the writing
// overlaps the rest of the pass and the final sync has less left to do.
void startWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length);

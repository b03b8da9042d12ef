#pragma once

// What Linux offers beyond POSIX that makes a replacement cheaper or keeps
// more of the file it replaces, each behind a plain fallback
// (linux_extras_none.cpp) that a system without it builds instead: it is
// then no worse off, or has nothing more to find or keep.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "base/native_file.h"

// Block sharing, on file systems that can share blocks between files (XFS
// with reflink, btrfs, ...): makes the empty scratch file a copy of the
// whole target that shares the target's blocks, at the cost of a few
// metadata updates whatever the size. False where the file system refuses
// (no support, another device, a swap file, ...): the scratch file is then
// empty again, or, should emptying it fail, the failure says why.
Expected<bool> cloneInto(NativeFile target, NativeFile scratch, const std::string& scratchName);

// Hints that make writing a large file cheaper; neither can fail a run:
// the sync is what counts.
// Reserves room for length bytes without changing the file's size, so the
// file system can lay it out in one piece.
void reserveSpace(NativeFile file, std::uint64_t length);
// Hands the given range to the disk without waiting, so the writing
// overlaps the rest of the pass and the final sync has less left to do.
void startWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length);

// The flag of a file or folder that forbids a rename over it or in it, as
// chattr names it ("immutable (chattr +i)", "append-only (chattr +a)");
// nullptr when there is none or the flags cannot be read.
const char* renameRefusingFlag(int fd);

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

// Swaps two names of one folder in one atomic step (renameat2 with
// RENAME_EXCHANGE): each name then gives the file the other gave, and
// neither is ever missing. 0 once swapped, else the errno: EINVAL (or
// ENOSYS) where the system or the file system cannot swap, ENOENT where a
// name gives nothing.
int exchangeNames(int folder, const char* first, const char* second);

// Extended attributes by name and value, as a file held them.
using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// Gives the file open as `to` exactly the extended attributes of the file
// open as `from`: those `from` lacks (an ACL inherited from the folder's
// default ACL, say) are removed, the others copied. The access ACL is one
// of them, so who may read and write stays as it was. The ACL and the
// user.* attributes must arrive; others (security.*, trusted.*) are copied
// where the process may. `fileName` names the file `from` in messages. Gives
// the attributes `from` held as they were read, copied or not.
Expected<ExtendedAttributes> copyExtendedAttributes(int from, int to, std::string_view fileName);
// Whether the file open as `fd` holds exactly these attributes; false also
// where they cannot be read.
bool holdsExtendedAttributes(int fd, const ExtendedAttributes& attributes);

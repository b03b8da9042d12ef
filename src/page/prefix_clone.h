#pragma once

// Block sharing between the page and its scratch file, on file systems that
// can share blocks between files (XFS with reflink, btrfs, ...). The
// scratch file starts as a clone of the page, which costs a few metadata
// updates whatever the page's size; the replacement then keeps the clone's
// unchanged prefix and writes only what follows it.

// Makes the empty scratch file a copy of the whole page that shares the
// page's blocks. Returns false where the file system refuses (no support, a
// page on another device, a page in use as a swap file, ...): the scratch
// file is then empty again, or, should emptying it fail, *error holds why.
bool clonePageInto(int pageFd, int scratchFd, int* error);

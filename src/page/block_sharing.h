#pragma once

// Block sharing between the page and its scratch file, on file systems that
// can share blocks between files (XFS with reflink, btrfs, ...). The
// scratch file starts as a clone of the page, which costs a few metadata
// updates whatever the page's size; the replacement then keeps the clone's
// unchanged prefix and writes only what follows it.

#include <string>

#include "base/expected.h"
#include "base/native_file.h"

// Makes the empty scratch file a copy of the whole page that shares the
// page's blocks. False where the file system refuses (no support, a page
// on another device, a page in use as a swap file, ...): the scratch file
// is then empty again, or, should emptying it fail, the failure says why.
Expected<bool> clonePageInto(NativeFile page, NativeFile scratch, const std::string& scratchName);

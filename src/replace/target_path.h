#pragma once

// Where a POSIX target lives: the folder that holds it and its own name
// there, found by following its symbolic links by hand, one folder
// descriptor to the next (target_path_posix.cpp). The file itself is the
// one the kernel's own open gave (locked_file_posix.cpp): only the kernel
// knows which links this process may follow (protected_symlinks in sticky
// folders, nosymfollow mounts). The walk only finds which folder and name
// hold that file, for the scratch file and the rename.

#include <string>

#include "replace/native_state.h"
#include "replace/replacement.h"

// Sets the state's folder (opened for syncing too, so a folder that cannot
// be opened fails the run while the file is still as it was), base and
// folderName for the file path names. A name that gives nothing fails with
// outcome notOpened.
ReplaceStatus findTargetPlace(NativeState& state, const std::string& path);

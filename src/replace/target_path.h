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
// A link is followed only when its owner is the user running the program
// or owns the file it names, as the kernel's protected_symlinks rule has it
// in sticky folders, here in every folder: otherwise another user could
// make the program rewrite a file that user may not write (reason
// untrustedLink, outcome notOpened).
ReplaceStatus findTargetPlace(NativeState& state, const std::string& path);

// Whether path still leads, through whatever links it holds now, to the
// folder and name found: false where a link on the way was replaced or
// pointed elsewhere, or the name gives nothing.
ReplaceExpected<bool> stillLeadsThere(const NativeState& state, const std::string& path);

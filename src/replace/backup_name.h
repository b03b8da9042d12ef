#pragma once

// The name the old file takes as its backup, as GNU's cp, mv and install
// name backups: simple, "<name><suffix>"; numbered, "<name>.~N~" with N
// one more than the highest number found beside it (of any length, none
// with a leading zero, as GNU's tools read them); existing, numbered
// where a numbered backup exists, else simple. Chosen under the lock, so
// two runs never take one number; on every platform alike, from the names
// (UTF-8) its folder holds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "replace/native_state.h"
#include "replace/replacement.h"
#include "replace/replacement_settings.h"

class LockedFile;

// The backup's name for base, given the names of its folder; empty where
// no backup is made.
std::string backupNameFor(std::string_view base, const BackupSettings& backup,
                          const std::vector<std::string>& names);

// Given by each platform (backup_<platform>.cpp): chooses the backup's
// name beside the target, under the lock, from the names its folder holds,
// and refuses, before anything is made, a name that gives a folder, a
// link, something other than a regular file, or a file of another user
// (reason backupRefused, detail "folder", "link", "special" or
// "owner:<id>"). Keeps the name in the native state.
ReplaceStatus chooseBackup(NativeState& state, const LockedFile& target);
// POSIX (backup_posix.cpp): gives the old file, under `from` in the
// target's folder, the backup's name chosen above, replacing the backup
// there was. The old file then has no name of the scratch forms left.
ReplaceStatus oldFileTakesBackupName(const NativeState& state, const std::string& from);

#pragma once

// Which file an open file is, whatever name reached it: the device (volume
// serial number on Windows) and the file's number on it (inode, file
// index). Two opens give the same identity exactly when they reach one file.

#include <cstdint>
#include <optional>

#include "base/native_file.h"

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// nullopt when the system cannot tell (a closed descriptor, say).
std::optional<FileIdentity> identityOf(NativeFile file);

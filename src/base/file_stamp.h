#pragma once

// What an open file looks like to the system at one moment: enough to
// tell that another program changed it. A write changes the size or the
// modification time; a change of its metadata, its change time, which no
// program can set back; a file put in its place, its identity.

#include <cstdint>
#include <string_view>

#include "base/expected.h"
#include "base/file_identity.h"
#include "base/native_file.h"

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own unit and epoch
  std::int64_t changed = 0;
  FileIdentity identity;
  std::uint64_t links = 1;
};

// The stamp of an open file; `name` names it in the message of a failure.
Expected<FileStamp> stampOf(NativeFile file, std::string_view name);

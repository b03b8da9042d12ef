#pragma once

// The POSIX replacement's own state. The locked file's folder is held by a
// descriptor from the start, so every later step (create, sweep, rename,
// sync, the signal handler's unlink) works relative to it, no path is
// resolved twice, and a folder deeper than PATH_MAX works like any other.

#include <sys/stat.h>

#include <string>

#include "replace/extended_attributes.h"
#include "replace/native_state.h"

struct NativeState {
  explicit NativeState(const ReplacementSettings& given) : settings(given) {}
  NativeState(const NativeState&) = delete;
  NativeState& operator=(const NativeState&) = delete;
  ~NativeState();

  ReplacementSettings settings;
  // The locked file's folder, and its own name there, links followed.
  int folder = -1;
  std::string base;
  std::string folderName;  // for messages: absolute where the system can say it
  // The scratch file's name in the same folder.
  std::string scratchBase;
  // The name the old file takes as its backup there; empty: none. Where
  // the names cannot be swapped, the old file's second name, taken before
  // the rename, which becomes the backup after it.
  std::string backupBase;
  std::string backupLink;
  // The file's metadata as read, its flags that the new file keeps, and
  // its extended attributes as given to the scratch file.
  struct stat info {};
  unsigned flags = 0;
  ExtendedAttributes given;
};

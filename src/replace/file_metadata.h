#pragma once

// What the new file keeps of the old one: who may read and write it. On
// POSIX systems the owner, group, permission bits, access ACL and extended
// attributes, given to the scratch file just before the rename (it is
// created readable by its owner alone meanwhile). On Windows the DACL and
// the attributes that describe the file (hidden, system, ...), given to
// the scratch file as it is created, so no byte of it is ever readable by
// more accounts than the file. What was read is the native state's.

#include <optional>
#include <string>

#include "base/native_file.h"
#include "replace/locked_file.h"
#include "replace/native_state.h"
#include "replace/replacement.h"

class FileMetadata {
 public:
  // Reads what must be kept. A file whose access rights cannot be read
  // fails: a new file must not silently get other rights.
  static ReplaceExpected<FileMetadata> of(NativeState& state, const LockedFile& file);

  // Whether a scratch file created as a new file of the folder is, as it
  // is, readable by no more accounts than the file. Where it is not (a
  // private file in a folder whose new files others may read, on
  // Windows), the scratch file is made again with the file's own access.
  bool keptAtCreationBy(NativeFile scratch) const;
  // Gives the scratch file, still empty, the file's flags that it keeps
  // (Linux's chattr flags a user may set); a notice names those the system
  // would not set.
  std::optional<ReplaceNotice> giveFlagsTo(NativeFile scratch) const;
  // Gives the scratch file what was read, where that is done at the end
  // (POSIX); a no-op where it arrived at creation (Windows).
  ReplaceStatus giveTo(NativeFile scratch, const std::string& scratchName);
  // After giveTo: what of the file's metadata the system would not let the
  // scratch file keep (a set-group-ID bit the run may not set, say), as a
  // notice. A loss that changes who may read or write the file fails in
  // giveTo instead.
  std::optional<ReplaceNotice> notKept(NativeFile scratch) const;
  // Whether the file open as `file` (the old file, after the rename) still
  // has the metadata that was read and given: a program that changed who
  // may read or write the file meanwhile would have that change lost.
  // False where it cannot be told.
  bool stillOn(NativeFile file) const;

 private:
  FileMetadata(NativeState& state, std::string fileName)
      : state_(&state), fileName_(std::move(fileName)) {}

  NativeState* state_;  // the replacement's, which outlives this
  std::string fileName_;
  NativeFile file_ = kNoFile;  // the locked file's, which outlives this
};

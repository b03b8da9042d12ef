// File flags where the system offers no portable way to read them (POSIX
// has none; Windows has no flag of this kind).

#include "page/file_flags.h"

Status flagsAllowReplacement(const LockedPage&) {
  return Status::success();
}

// Where the system shares no blocks and takes no hints (POSIX has neither;
// Windows writes every byte): the file is written in full as it comes.

#include "replace/block_sharing.h"

ReplaceExpected<bool> cloneInto(NativeFile, NativeFile, const std::string&) {
  return false;
}

void reserveSpace(NativeFile, std::uint64_t) {}

void startWriteback(NativeFile, std::uint64_t, std::uint64_t) {}

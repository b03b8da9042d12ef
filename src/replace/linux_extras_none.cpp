// Where the system offers none of Linux's extras (POSIX has none of them;
// Windows has its own ways, or none): the file is written in full as it
// comes, has no flags to find or keep, no names to swap, and its permission bits
// (or its DACL) carry its access rights alone.

#include <cerrno>

#include "replace/linux_extras.h"

Expected<bool> cloneInto(NativeFile, NativeFile, const std::string&) {
  return false;
}

void reserveSpace(NativeFile, std::uint64_t) {}

void startWriteback(NativeFile, std::uint64_t, std::uint64_t) {}

const char* renameRefusingFlag(int) {
  return nullptr;
}

bool isMountRoot(int) {
  return false;
}

unsigned keptFlags(int) {
  return 0;
}

std::string giveFlags(int, unsigned) {
  return {};
}

int exchangeNames(int, const char*, const char*) {
  return EINVAL;
}

Expected<ExtendedAttributes> copyExtendedAttributes(int, int, std::string_view) {
  return ExtendedAttributes{};
}

bool holdsExtendedAttributes(int, const ExtendedAttributes&) {
  return true;
}

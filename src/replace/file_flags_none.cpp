// Where files have no flags to find or keep, and mount points cannot be
// told (plain POSIX).

#include "replace/file_flags.h"

std::optional<ReplaceReason> renameRefusingFlag(int) {
  return std::nullopt;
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

/*
 * Stamps come from plain fstat and fstatat, made into a FileStamp by stampFrom, and no file system
 * counts as caching.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_stamp_posix.h"
#include "replace/fresh_stamps.h"
#include "replace/system_calls.h"

std::optional<FileStamp> freshStampOf(int fd) {
  struct stat info {};
  // On failure this gives nullopt, with errno as fstat left it.
  if (sys().fstat(fd, &info) != 0) return std::nullopt;
  return stampFrom(info);
}

std::optional<FileStamp> freshStampAt(int folder, const std::string& name) {
  struct stat info {};
  if (sys().fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return stampFrom(info);
}

bool mayServeCachedAttributes(int) {
  return false;
}

/*
 * Converts an fstat result into a FileStamp, with both times in nanoseconds built from st_mtim and
 * st_ctim. stampOf reports a failed fstat as an error, and identityOf reports it as nullopt.
 */
#include "base/file_stamp_posix.h"

#include <cerrno>

#include "base/os_error.h"

namespace {

std::int64_t nanoseconds(const timespec& time) {
  // For example, 1 s and 5 ns become 1000000005.
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileStamp stampFrom(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                   nanoseconds(info.st_ctim),
                   FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino)},
                   static_cast<std::uint64_t>(info.st_nlink)};
}

Expected<FileStamp> stampOf(NativeFile file, std::string_view name) {
  struct stat info {};
  if (fstat(file, &info) != 0) return osFailure("examine", name, errno);
  return stampFrom(info);
}

std::optional<FileIdentity> identityOf(NativeFile file) {
  struct stat info {};
  if (fstat(file, &info) != 0) return std::nullopt;
  return stampFrom(info).identity;
}

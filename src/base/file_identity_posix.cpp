/*
 * Identifies an open descriptor by the device and inode that fstat reports, giving nullopt when
 * fstat fails.
 */
#include <sys/stat.h>

#include "base/file_identity.h"

std::optional<FileIdentity> identityOf(NativeFile file) {
  struct stat info {};
  if (fstat(file, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

/*
 * Both stamp functions go through one statx call that forces a sync and asks for size, times,
 * inode and link count. The cache test compares the type fstatfs reports against a fixed list.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cstdint>

#include "replace/fresh_stamps.h"
#include "replace/system_calls.h"

namespace {

// Seconds are scaled to nanoseconds and the fraction is added: 2 s and 500 ns give 2000000500.
std::int64_t nanoseconds(const struct statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::optional<FileStamp> statxStamp(int folder, const char* name, int flags) {
  struct statx info {};
  constexpr unsigned kWanted = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO | STATX_NLINK;
  // The sync flag is added to whatever the caller passes, and any failure gives nullopt with errno
  // as the call left it.
  if (sys().statx(folder, name, flags | AT_STATX_FORCE_SYNC, kWanted, &info) != 0) {
    return std::nullopt;
  }
  // makedev joins the major and minor device numbers into one dev_t, as fstat reports it.
  return FileStamp{info.stx_size, nanoseconds(info.stx_mtime), nanoseconds(info.stx_ctime),
                   FileIdentity{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino},
                   info.stx_nlink};
}

// The magic numbers of statfs(2) for file systems whose attributes come
// from elsewhere.
constexpr long kCachingFileSystems[] = {
    0x65735546,                      // FUSE
    0x6969,                          // NFS
    0x517b,                          // SMB
    static_cast<long>(0xff534d42u),  // CIFS
    static_cast<long>(0xfe534d42u),  // SMB2
    0x00c36400,                      // Ceph
    0x01021997,                      // 9p
    0x5346414f,                      // AFS
    0x73757245,                      // Coda
};

}  // namespace

std::optional<FileStamp> freshStampOf(int fd) {
  return statxStamp(fd, "", AT_EMPTY_PATH);
}

std::optional<FileStamp> freshStampAt(int folder, const std::string& name) {
  return statxStamp(folder, name.c_str(), AT_SYMLINK_NOFOLLOW);
}

bool mayServeCachedAttributes(int fd) {
  struct statfs info {};
  // A file system whose type cannot be read counts as not caching.
  if (sys().fstatfs(fd, &info) != 0) return false;
  for (const long type : kCachingFileSystems) {
    if (static_cast<long>(info.f_type) == type) return true;
  }
  return false;
}

// FS_IOC_GETFLAGS and FS_IOC_SETFLAGS, which file systems without such
// flags refuse, and statx's mount-root attribute.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include "replace/file_flags.h"
#include "replace/system_calls.h"

namespace {

constexpr struct {
  int flag;
  char letter;
} kKeptFlags[] = {{FS_NODUMP_FL, 'd'}, {FS_NOATIME_FL, 'A'}, {FS_SYNC_FL, 'S'}, {FS_NOCOW_FL, 'C'}};

bool flagsOf(int fd, int* flags) {
  return sys().ioctl(fd, FS_IOC_GETFLAGS, reinterpret_cast<unsigned long>(flags)) == 0;
}

}  // namespace

std::optional<ReplaceReason> renameRefusingFlag(int fd) {
  int flags = 0;
  if (!flagsOf(fd, &flags)) return std::nullopt;
  if (flags & FS_IMMUTABLE_FL) return ReplaceReason::immutable;
  if (flags & FS_APPEND_FL) return ReplaceReason::appendOnly;
  return std::nullopt;
}

bool isMountRoot(int fd) {
  struct statx info {};
  return sys().statx(fd, "", AT_EMPTY_PATH, 0, &info) == 0 &&
         (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

unsigned keptFlags(int fd) {
  int flags = 0;
  if (!flagsOf(fd, &flags)) return 0;
  unsigned kept = 0;
  for (const auto& known : kKeptFlags) kept |= static_cast<unsigned>(flags & known.flag);
  return kept;
}

std::string giveFlags(int fd, unsigned flags) {
  if (flags == 0) return {};
  int now = 0;
  if (flagsOf(fd, &now)) {
    const int wanted = now | static_cast<int>(flags);
    // Read back where it can be, as a file system may drop a flag it does
    // not keep without failing the call.
    if (sys().ioctl(fd, FS_IOC_SETFLAGS, reinterpret_cast<unsigned long>(&wanted)) != 0) {
      now = 0;
    } else if (!flagsOf(fd, &now)) {
      now = wanted;
    }
  }
  std::string lost;
  for (const auto& known : kKeptFlags) {
    if ((flags & static_cast<unsigned>(known.flag)) != 0 && (now & known.flag) == 0) {
      lost += known.letter;
    }
  }
  return lost;
}

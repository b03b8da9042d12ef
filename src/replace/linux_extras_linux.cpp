// Linux's own calls: FICLONE, which XFS (with reflink) and btrfs honour
// among others (the rest refuse it with EOPNOTSUPP, EXDEV or EINVAL);
// fallocate with FALLOC_FL_KEEP_SIZE and sync_file_range; FS_IOC_GETFLAGS,
// which file systems without such flags refuse; renameat2; and the *xattr
// calls on descriptors, through which the access ACL travels as the
// attribute system.posix_acl_access, so no ACL library is needed.

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "replace/linux_extras.h"

namespace {

bool mustArrive(std::string_view name) {
  return name.starts_with("user.") || name == "system.posix_acl_access";
}

bool unsupported(int error) {
  return error == ENOTSUP;
}

// Calls `query(buffer, size)` until the buffer is large enough; the
// attributes may grow between the calls.
template <typename Query>
bool readSized(Query query, std::vector<char>* into) {
  for (;;) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return false;
    into->resize(static_cast<std::size_t>(size));
    const ssize_t got = query(into->data(), into->size());
    if (got >= 0) {
      into->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool listNames(int fd, std::vector<std::string>* names) {
  std::vector<char> list;
  if (!readSized([fd](char* buffer, std::size_t size) { return flistxattr(fd, buffer, size); },
                 &list)) {
    return unsupported(errno);
  }
  for (std::size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    names->push_back(name);
  }
  return true;
}

Status attributeFailure(std::string_view action, const std::string& name, std::string_view fileName,
                        int error) {
  std::string what = "the extended attribute ";
  what.append(name).append(" of ").append(fileName);
  return osFailure(action, what, error);
}

// The value of one attribute; false when it is gone or cannot be read.
bool readValue(int fd, const std::string& name, std::vector<char>* value) {
  return readSized(
      [&](char* buffer, std::size_t size) { return fgetxattr(fd, name.c_str(), buffer, size); },
      value);
}

}  // namespace

Expected<bool> cloneInto(NativeFile target, NativeFile scratch, const std::string& scratchName) {
  if (ioctl(scratch, FICLONE, target) == 0) return true;
  // A refusal found partway (no space for the metadata, say) may leave
  // some blocks shared already.
  if (ftruncate(scratch, 0) != 0) return osFailure("truncate", scratchName, errno);
  return false;
}

void reserveSpace(NativeFile file, std::uint64_t length) {
  if (length > 0) fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

void startWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length) {
  sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
}

const char* renameRefusingFlag(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return nullptr;
  return (flags & FS_IMMUTABLE_FL) ? "immutable (chattr +i)"
         : (flags & FS_APPEND_FL)  ? "append-only (chattr +a)"
                                   : nullptr;
}

namespace {

constexpr struct {
  int flag;
  char letter;
} kKeptFlags[] = {{FS_NODUMP_FL, 'd'}, {FS_NOATIME_FL, 'A'}, {FS_SYNC_FL, 'S'}, {FS_NOCOW_FL, 'C'}};

}  // namespace

bool isMountRoot(int fd) {
  struct statx info {};
  return statx(fd, "", AT_EMPTY_PATH, 0, &info) == 0 &&
         (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

unsigned keptFlags(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  unsigned kept = 0;
  for (const auto& known : kKeptFlags) kept |= static_cast<unsigned>(flags & known.flag);
  return kept;
}

std::string giveFlags(int fd, unsigned flags) {
  if (flags == 0) return {};
  int now = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &now) == 0) {
    const int wanted = now | static_cast<int>(flags);
    // Read back where it can be, as a file system may drop a flag it does
    // not keep without failing the call.
    if (ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) {
      now = 0;
    } else if (ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) {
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

int exchangeNames(int folder, const char* first, const char* second) {
  return renameat2(folder, first, folder, second, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

Expected<ExtendedAttributes> copyExtendedAttributes(int from, int to, std::string_view fileName) {
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!listNames(from, &wanted) || !listNames(to, &present)) {
    return osFailure("list the extended attributes of", fileName, errno);
  }
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        fremovexattr(to, name.c_str()) != 0 && mustArrive(name)) {
      return attributeFailure("remove", name, fileName, errno);
    }
  }
  ExtendedAttributes copied;
  std::vector<char> value;
  for (const std::string& name : wanted) {
    if (!readValue(from, name, &value)) {
      if (errno == ENODATA || !mustArrive(name)) continue;  // removed meanwhile, or not ours
      return attributeFailure("read", name, fileName, errno);
    }
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && mustArrive(name)) {
      return attributeFailure("copy", name, fileName, errno);
    }
    copied.emplace_back(name, std::string(value.begin(), value.end()));
  }
  return copied;
}

bool holdsExtendedAttributes(int fd, const ExtendedAttributes& attributes) {
  std::vector<std::string> names;
  if (!listNames(fd, &names)) return false;
  std::size_t matched = 0;
  std::vector<char> value;
  for (const std::string& name : names) {
    const auto held = std::find_if(attributes.begin(), attributes.end(),
                                   [&](const auto& attribute) { return attribute.first == name; });
    if (held == attributes.end()) {
      // One the run could not read, and so never copied, is no change.
      if (readValue(fd, name, &value) || mustArrive(name)) return false;
      continue;
    }
    if (!readValue(fd, name, &value) ||
        std::string_view(value.data(), value.size()) != held->second) {
      return false;
    }
    ++matched;
  }
  return matched == attributes.size();
}

// The scratch file on POSIX systems: created with O_EXCL beside the page,
// relative to the folder's descriptor, mode 0600 until the page's own
// metadata is given to it; fsync, then renameat over the page.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/os_error.h"
#include "base/random_bytes.h"
#include "page/interrupt_cleanup.h"
#include "page/locked_page_posix.h"
#include "page/scratch_file.h"
#include "page/scratch_name.h"

namespace {

std::string randomScratchSuffix() {
  std::array<unsigned char, kScratchRandomBytes> bytes{};
  randomBytes(bytes);
  return scratchSuffix<char>(bytes);
}

// A leftover is what a killed run of this user left: a regular file of one
// name, owned by the run (before the page's owner was given to it) or by
// the page's owner (after), which a run can only have given it as root.
bool isLeftover(int folder, const char* name, const std::string& prefix, uid_t pageOwner) {
  struct stat info {};
  if (!isScratchName<char>(name, prefix) ||
      fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  const uid_t self = geteuid();
  const bool ours = info.st_uid == self || (self == 0 && info.st_uid == pageOwner);
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && ours;
}

}  // namespace

struct ScratchFile::Native {
  int folder = -1;   // the locked page's, which outlives this
  std::string base;  // the name in the folder; empty once kept or removed
};

void ScratchFile::DeleteNative::operator()(Native* native) const noexcept {
  delete native;
}

Status ScratchFile::sweepLeftovers(const LockedPage& page) {
  const LockedPage::Native& where = page.native();
  int listFd = openat(where.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = listFd < 0 ? nullptr : fdopendir(listFd);
  if (directory == nullptr) {
    const int error = errno;
    if (listFd >= 0) close(listFd);
    return osFailure("list the folder", where.folderName, error);
  }
  struct stat pageInfo {};
  if (fstat(page.handle(), &pageInfo) != 0) {
    const int error = errno;
    closedir(directory);
    return osFailure("examine", page.name(), error);
  }
  const std::string prefix = scratchPrefix<char>(where.base);
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    if (isLeftover(where.folder, item->d_name, prefix, pageInfo.st_uid)) {
      unlinkat(where.folder, item->d_name, 0);
    }
    errno = 0;
  }
  const int error = errno;
  closedir(directory);
  return error == 0 ? Status() : osFailure("list the folder", where.folderName, error);
}

Expected<ScratchFile> ScratchFile::create(const LockedPage& page, const PageMetadata&) {
  const LockedPage::Native& where = page.native();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = scratchPrefix<char>(where.base) + randomScratchSuffix();
    if (name.size() > NAME_MAX) {
      return osFailure("create a scratch file in", where.folderName, ENAMETOOLONG);
    }
    InterruptHold hold;
    const int fd = openat(where.folder, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return osFailure("create a scratch file in", where.folderName, errno);
    }
    armCleanup(where.folder, name, fd);
    // Runs that open the page after our rename wait until we are done.
    flock(fd, LOCK_EX | LOCK_NB);
    std::unique_ptr<Native, DeleteNative> native(new Native());
    native->folder = where.folder;
    native->base = name;
    return ScratchFile(fd, where.folderName + "/" + name, std::move(native));
  }
  return osFailure("create a scratch file in", where.folderName, EEXIST);
}

Expected<std::size_t> ScratchFile::writeSome(std::string_view bytes) {
  for (;;) {
    const ssize_t count = ::write(file_, bytes.data(), bytes.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return osFailure("write", name_, errno);
  }
}

Status ScratchFile::truncateTo(std::uint64_t length) {
  const auto size = static_cast<off_t>(length);
  if (ftruncate(file_, size) != 0 || lseek(file_, size, SEEK_SET) != size) {
    return osFailure("truncate", name_, errno);
  }
  return Status();
}

Status ScratchFile::sync() {
  return fsync(file_) == 0 ? Status() : osFailure("sync", name_, errno);
}

// The descriptor stays open: its lock, now the page's, is held until the
// replacement ends, after the folder's sync.
Status ScratchFile::keepAs(const LockedPage& page) {
  if (renameat(native_->folder, native_->base.c_str(), native_->folder,
               page.native().base.c_str()) != 0) {
    return osFailure("replace", page.name(), errno);
  }
  disarmCleanup();
  native_->base.clear();
  return Status();
}

void ScratchFile::discard() noexcept {
  if (!native_) return;  // moved from
  if (!native_->base.empty()) {
    InterruptHold hold;
    unlinkat(native_->folder, native_->base.c_str(), 0);
    disarmCleanup();
    native_->base.clear();
  }
  if (file_ >= 0) close(file_);
  file_ = -1;
}

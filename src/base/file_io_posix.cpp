/*
 * Thin POSIX wrappers over read, pread and write, each retried on EINTR. openRegularFile opens
 * without blocking, refuses anything but a regular file, and then restores blocking reads.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"
#include "base/os_error.h"

namespace {

template <typename Call>
Expected<std::size_t> uninterrupted(Call call, std::string_view action, std::string_view name) {
  for (;;) {
    const ssize_t count = call();
    if (count >= 0) return static_cast<std::size_t>(count);
    // errno is read straight after the call, before anything else can overwrite it.
    if (errno != EINTR) return osFailure(action, name, errno);
  }
}

}  // namespace

Expected<std::size_t> readSome(NativeFile file, std::span<char> buffer, std::string_view name) {
  return uninterrupted([&] { return ::read(file, buffer.data(), buffer.size()); }, "read", name);
}

Expected<std::size_t> readAt(NativeFile file, std::uint64_t offset, std::span<char> buffer,
                             std::string_view name) {
  // pread leaves the descriptor's position where it was.
  return uninterrupted(
      [&] { return pread(file, buffer.data(), buffer.size(), static_cast<off_t>(offset)); }, "read",
      name);
}

Expected<std::size_t> writeSome(NativeFile file, std::string_view bytes, std::string_view name) {
  return uninterrupted([&] { return ::write(file, bytes.data(), bytes.size()); }, "write", name);
}

Expected<NativeFile> openForReading(const std::string& path) {
  // O_NOCTTY keeps a terminal from becoming the controlling terminal; O_CLOEXEC keeps the
  // descriptor out of child programs.
  const int file = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return osFailure("open", path, errno);
  return file;
}

Expected<NativeFile> openRegularFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
  int file = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return osFailure("open", path, errno, Status::Code::notOpened);
  struct stat info {};
  if (fstat(file, &info) != 0) {
    // Saved before closeFile, because close may change errno.
    const int error = errno;
    closeFile(file);
    return osFailure("examine", path, error, Status::Code::notOpened);
  }
  if (!S_ISREG(info.st_mode)) {
    closeFile(file);
    return Status::failure(Status::Code::notOpened,
                           "cannot open " + path + ": it is not a regular file");
  }
  // Blocking is restored only after the file is known to be regular, so later reads wait as they
  // would on an ordinary open.
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
  return file;
}

void closeFile(NativeFile& file) noexcept {
  // Resetting the handle to kNoFile makes a second call do nothing.
  if (file != kNoFile) ::close(file);
  file = kNoFile;
}

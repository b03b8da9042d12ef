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
    if (errno != EINTR) return osFailure(action, name, errno);
  }
}

}  // namespace

Expected<std::size_t> readSome(NativeFile file, std::span<char> buffer, std::string_view name) {
  return uninterrupted([&] { return ::read(file, buffer.data(), buffer.size()); }, "read", name);
}

Expected<std::size_t> readAt(NativeFile file, std::uint64_t offset, std::span<char> buffer,
                             std::string_view name) {
  return uninterrupted(
      [&] { return pread(file, buffer.data(), buffer.size(), static_cast<off_t>(offset)); }, "read",
      name);
}

Expected<std::size_t> writeSome(NativeFile file, std::string_view bytes, std::string_view name) {
  return uninterrupted([&] { return ::write(file, bytes.data(), bytes.size()); }, "write", name);
}

void closeFile(NativeFile& file) noexcept {
  if (file != kNoFile) ::close(file);
  file = kNoFile;
}

/*
 * Each read, write and examination goes through sys(), is retried by uninterrupted only while it
 * fails with EINTR, and otherwise leaves errno set for lastSystemError to report.
 */
#include <cerrno>

#include "base/file_stamp_posix.h"
#include "replace/file_calls.h"
#include "replace/system_calls.h"

namespace {

// Runs the call until it gives a count or fails with another error: a negative count with EINTR
// runs it again, and any other failure gives nullopt with errno untouched.
template <typename Call>
std::optional<std::size_t> uninterrupted(Call call) {
  for (;;) {
    const ssize_t count = call();
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace

std::optional<std::size_t> readBytes(NativeFile file, std::span<char> buffer) {
  return uninterrupted([&] { return sys().read(file, buffer.data(), buffer.size()); });
}

std::optional<std::size_t> readBytesAt(NativeFile file, std::uint64_t offset,
                                       std::span<char> buffer) {
  return uninterrupted(
      [&] { return sys().pread(file, buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
}

std::optional<std::size_t> writeBytes(NativeFile file, std::string_view bytes) {
  return uninterrupted([&] { return sys().write(file, bytes.data(), bytes.size()); });
}

std::optional<FileStamp> stampNowOf(NativeFile file) {
  struct stat info {};
  if (sys().fstat(file, &info) != 0) return std::nullopt;
  return stampFrom(info);
}

// In nanoseconds.
bool hasCoarseTimes(const FileStamp& stamp) {
  return stamp.modified % 1000000000 == 0;
}

void closeNow(NativeFile& file) noexcept {
  if (file != kNoFile) sys().close(file);
  file = kNoFile;
}

int lastSystemError() noexcept {
  return errno;
}

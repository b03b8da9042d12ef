/*
 * Each call is one Windows call through sys(), made once with no retry, and each count is cut to
 * at most one gibibyte by bounded, so a larger buffer gets a short count back; failures are left
 * in GetLastError for lastSystemError.
 */
#include <windows.h>

#include <algorithm>

#include "base/file_stamp_windows.h"
#include "replace/file_calls.h"
#include "replace/system_calls.h"

namespace {

// One call moves at most this much: its count is a DWORD.
DWORD bounded(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

}  // namespace

std::optional<std::size_t> readBytes(NativeFile file, std::span<char> buffer) {
  DWORD count = 0;
  if (!sys().ReadFile(file, buffer.data(), bounded(buffer.size()), &count, nullptr)) {
    return std::nullopt;
  }
  return std::size_t{count};
}

std::optional<std::size_t> readBytesAt(NativeFile file, std::uint64_t offset,
                                       std::span<char> buffer) {
  OVERLAPPED at{};
  // The 64-bit offset is split into two 32-bit halves: offset 0x100000010 gives Offset 0x10 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD count = 0;
  if (!sys().ReadFile(file, buffer.data(), bounded(buffer.size()), &count, &at)) {
    // A read that starts past the end fails with ERROR_HANDLE_EOF here; it is given as 0 bytes, as
    // the header promises.
    if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return std::nullopt;
  }
  return std::size_t{count};
}

std::optional<std::size_t> writeBytes(NativeFile file, std::string_view bytes) {
  DWORD count = 0;
  if (!sys().WriteFile(file, bytes.data(), bounded(bytes.size()), &count, nullptr)) {
    return std::nullopt;
  }
  return std::size_t{count};
}

std::optional<FileStamp> stampNowOf(NativeFile file) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  // The stamp needs both queries, so a failure of either gives nullopt.
  if (!sys().GetFileInformationByHandle(file, &info) ||
      !sys().GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  return stampFrom(info, basic);
}

// In 100-nanosecond ticks.
bool hasCoarseTimes(const FileStamp& stamp) {
  return stamp.modified % 10000000 == 0;
}

void closeNow(NativeFile& file) noexcept {
  if (file != kNoFile) sys().CloseHandle(file);
  file = kNoFile;
}

int lastSystemError() noexcept {
  return static_cast<int>(GetLastError());
}

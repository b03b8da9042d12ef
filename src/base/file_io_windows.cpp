#include <windows.h>

#include <algorithm>

#include "base/file_io.h"
#include "base/os_error.h"

namespace {

// One call moves at most this much: its count is a DWORD.
DWORD bounded(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

}  // namespace

Expected<std::size_t> readSome(NativeFile file, std::span<char> buffer, std::string_view name) {
  DWORD count = 0;
  if (!ReadFile(file, buffer.data(), bounded(buffer.size()), &count, nullptr)) {
    return osFailure("read", name, static_cast<int>(GetLastError()));
  }
  return std::size_t{count};
}

Expected<std::size_t> readAt(NativeFile file, std::uint64_t offset, std::span<char> buffer,
                             std::string_view name) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD count = 0;
  if (!ReadFile(file, buffer.data(), bounded(buffer.size()), &count, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return std::size_t{0};
    return osFailure("read", name, static_cast<int>(error));
  }
  return std::size_t{count};
}

Expected<std::size_t> writeSome(NativeFile file, std::string_view bytes, std::string_view name) {
  DWORD count = 0;
  if (!WriteFile(file, bytes.data(), bounded(bytes.size()), &count, nullptr)) {
    return osFailure("write", name, static_cast<int>(GetLastError()));
  }
  return std::size_t{count};
}

void closeFile(NativeFile& file) noexcept {
  if (file != kNoFile && file != nullptr) CloseHandle(file);
  file = kNoFile;
}

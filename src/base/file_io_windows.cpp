#include <windows.h>

#include <algorithm>

#include "base/file_io.h"
#include "base/os_error.h"
#include "base/wide_text_windows.h"

namespace {

// One call moves at most this much: its count is a DWORD.
DWORD bounded(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

}  // namespace

Expected<std::size_t> readSome(NativeFile file, std::span<char> buffer, std::string_view name) {
  DWORD count = 0;
  if (!ReadFile(file, buffer.data(), bounded(buffer.size()), &count, nullptr)) {
    // A pipe whose writer has gone has no more bytes: its end.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
    return osFailure("read", name, static_cast<int>(error));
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

namespace {

// Shares reading, writing and deleting, so that no other program (another
// run renaming a new page over this one) is kept from its work.
HANDLE openShared(const std::string& path, DWORD* error) {
  const HANDLE file = CreateFileW(toUtf16(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  *error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  return file;
}

Status notARegularFile(const std::string& path) {
  return Status::failure(Status::Code::notOpened,
                         "cannot open " + path + ": it is not a regular file");
}

}  // namespace

Expected<NativeFile> openForReading(const std::string& path) {
  DWORD error = ERROR_SUCCESS;
  const HANDLE file = openShared(path, &error);
  if (file == INVALID_HANDLE_VALUE) return osFailure("open", path, static_cast<int>(error));
  return file;
}

// A folder cannot be opened without backup semantics, and says only
// "access denied": its attributes tell it from a file the run may not read.
Expected<NativeFile> openRegularFile(const std::string& path) {
  DWORD error = ERROR_SUCCESS;
  HANDLE file = openShared(path, &error);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesW(toUtf16(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return notARegularFile(path);
    }
    return osFailure("open", path, static_cast<int>(error), Status::Code::notOpened);
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    closeFile(file);
    return notARegularFile(path);
  }
  return file;
}

void closeFile(NativeFile& file) noexcept {
  if (file != kNoFile && file != nullptr) CloseHandle(file);
  file = kNoFile;
}

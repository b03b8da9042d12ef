#pragma once

// Reading, writing and examining an open file, through the seam
// (system_calls.h): the library's own, so that a test can fail any of
// them. Each is the system's one call, tried again where it was only
// interrupted; where it fails, lastSystemError() says why.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/file_stamp.h"
#include "base/native_file.h"

// How many bytes were read (0 at the end), or nullopt.
std::optional<std::size_t> readBytes(NativeFile file, std::span<char> buffer);
// The same at offset, leaving the file's position alone; 0 past its end.
std::optional<std::size_t> readBytesAt(NativeFile file, std::uint64_t offset,
                                       std::span<char> buffer);
// How many of bytes were written, at the file's position, or nullopt.
std::optional<std::size_t> writeBytes(NativeFile file, std::string_view bytes);
// What the open file looks like now, or nullopt.
std::optional<FileStamp> stampNowOf(NativeFile file);
// Whether the stamp's times come in whole seconds or coarser (FAT, HFS+,
// ext4 with small inodes), so that a file written twice within one second
// shows the same times.
bool hasCoarseTimes(const FileStamp& stamp);
// Closes the file, unless it is kNoFile, and makes it kNoFile.
void closeNow(NativeFile& file) noexcept;
// The reason of the last call that failed: errno, or GetLastError().
int lastSystemError() noexcept;

#pragma once

// Reading and writing an open file, the system's one call each, tried
// again where it was only interrupted. `name` names the file in the
// message of a failure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/native_file.h"

// The next bytes; 0 at the end of the file.
Expected<std::size_t> readSome(NativeFile file, std::span<char> buffer, std::string_view name);
// The bytes at offset, leaving the file's position alone; 0 past its end.
Expected<std::size_t> readAt(NativeFile file, std::uint64_t offset, std::span<char> buffer,
                             std::string_view name);
// Some of bytes, at the file's position; how many were written.
Expected<std::size_t> writeSome(NativeFile file, std::string_view bytes, std::string_view name);

// Opens the file that path names (links followed) for reading, whatever it
// is: a pipe too, as a shell's <(...) gives one.
Expected<NativeFile> openForReading(const std::string& path);
// Opens the file that path names (links followed) for reading as a run
// opens its page: a FIFO or a device does not hold the open up, and
// anything but a regular file fails with Status::Code::notOpened, as a
// missing one does, with the words a run's own open uses.
Expected<NativeFile> openRegularFile(const std::string& path);
// Everything from the file's position to its end.
Expected<std::string> readToEnd(NativeFile file, std::string_view name);

// Closes the file, unless it is kNoFile, and makes it kNoFile.
void closeFile(NativeFile& file) noexcept;

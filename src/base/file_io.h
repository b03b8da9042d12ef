#pragma once

// Reading and writing an open file, the system's one call each, tried
// again where it was only interrupted. `name` names the file in the
// message of a failure.

#include <cstddef>
#include <cstdint>
#include <span>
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

// Closes the file, unless it is kNoFile, and makes it kNoFile.
void closeFile(NativeFile& file) noexcept;

#pragma once

#include <cstddef>
#include <string_view>

// Relative to the current working directory.
inline constexpr std::string_view kPageName = "cursor.hta";
inline constexpr std::string_view kMarker = "<!--new-->";

// The page pass streams through these two buffers whatever the size of the
// page or its lines.
inline constexpr std::size_t kReadBufferSize = 1 << 20;
inline constexpr std::size_t kWriteBufferSize = 1 << 20;

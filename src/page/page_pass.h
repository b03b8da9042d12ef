#pragma once

// One pass over the page: read once, start to end, with every marker
// replaced by the entry on the way into the scratch file of a replacement.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/expected.h"
#include "replace/replacement.h"

// The pass streams through these two buffers whatever the size of the
// page or its lines.
inline constexpr std::size_t kReadBufferSize = 1 << 20;
inline constexpr std::size_t kWriteBufferSize = 1 << 20;

// Hears of each marker the pass finds, with the 0-based number of its line,
// before its replacement is written.
class MatchListener {
 public:
  virtual void found(std::int64_t line) = 0;

 protected:
  ~MatchListener() = default;
};

// Copies the page into the scratch file of the replacement with every
// marker replaced by the entry, telling matches of each marker, and gives
// the number of markers. Streams through the two given buffers and
// allocates nothing. Where the file system can share blocks between files,
// the unchanged part before the first marker is shared with the page
// instead of written.
Expected<std::int64_t> copyWithSubstitution(Replacement& replacement, std::string_view marker,
                                            std::string_view entry, std::span<char> readBuffer,
                                            std::span<char> writeBuffer, MatchListener& matches);

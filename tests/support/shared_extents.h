#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ByteRange& range) {
  return out << "[" << range.begin << ", " << range.end << ")";
}

// The parts of a file whose blocks it shares with another file, as the file
// system reports them (FIEMAP's shared flag), merged where they touch and
// clipped to the file's length. Shared blocks show only while the other
// file still exists.
std::vector<ByteRange> sharedRanges(const std::filesystem::path& file);

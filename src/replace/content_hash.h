#pragma once

// A hash of the bytes a file held, fed piece by piece as they are read, to
// tell later whether the file still holds them when its size and times
// cannot say (a change within one step of a file system's clock). The
// programs it guards against change files; they do not forge hashes, so a
// plain 64-bit FNV-1a is enough.

#include <cstdint>
#include <string_view>

class ContentHash {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      value_ = (value_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    length_ += bytes.size();
  }
  bool operator==(const ContentHash&) const = default;

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ull;
  std::uint64_t length_ = 0;
};

#pragma once

#include <span>
#include <string_view>

#include "page/page_replacement.h"

// Gathers the small pieces of the page pass (entries, short spans between
// markers) into one fixed buffer, and passes large spans straight through,
// so the pass makes few system calls and copies little.
class BufferedWriter {
 public:
  BufferedWriter(PageReplacement& target, std::span<char> buffer)
      : target_(target), buffer_(buffer) {}

  Status write(std::string_view bytes);
  Status flush();

 private:
  PageReplacement& target_;
  std::span<char> buffer_;
  std::size_t used_ = 0;
};

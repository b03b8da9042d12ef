#include "page/buffered_writer.h"

#include <cstring>

Status BufferedWriter::write(std::string_view bytes) {
  // Large spans, which carry almost all of a big page, are never copied.
  const bool large = bytes.size() >= buffer_.size() / 2;
  if (large || bytes.size() > buffer_.size() - used_) {
    Status status = flush();
    if (!status.ok()) {
      return status;
    }
    if (large) {
      return target_.write(bytes);
    }
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return Status();
}

Status BufferedWriter::flush() {
  if (used_ == 0) {
    return Status();
  }
  const std::string_view pending(buffer_.data(), used_);
  used_ = 0;
  return target_.write(pending);
}

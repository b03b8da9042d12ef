#include "page/page_pass.h"

#include <cstring>
#include <limits>

#include "page/marker_substitution.h"

namespace {

// Gathers the small pieces of the page pass (entries, short spans between
// markers) into one fixed buffer, and passes large spans straight through,
// so the pass makes few system calls and copies little.
class BufferedWriter {
 public:
  BufferedWriter(Replacement& target, std::span<char> buffer) : target_(target), buffer_(buffer) {}

  Status write(std::string_view bytes);
  Status flush();

 private:
  Replacement& target_;
  std::span<char> buffer_;
  std::size_t used_ = 0;
};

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
  return Status::success();
}

Status BufferedWriter::flush() {
  if (used_ == 0) {
    return Status::success();
  }
  const std::string_view pending(buffer_.data(), used_);
  used_ = 0;
  return target_.write(pending);
}

// Up to the first marker the new page is the old one byte for byte. Where
// the scratch file already holds the old page in shared blocks, those bytes
// are counted rather than written, and the first marker cuts the shared
// copy at its offset; the rest is written as usual.
class ScratchSink final : public SubstitutionSink {
 public:
  ScratchSink(Replacement& replacement, BufferedWriter& writer, MatchListener& matches,
              bool pageIsShared)
      : replacement_(replacement), writer_(writer), matches_(matches), skipping_(pageIsShared) {}

  Status write(std::string_view bytes) override {
    if (skipping_) {
      if (!markerSeen_) {
        unchanged_ += bytes.size();
        return Status::success();
      }
      skipping_ = false;
      const Expected<bool> shared = replacement_.shareTargetPrefix(unchanged_);
      if (!shared.ok()) {
        return shared.status();
      }
    }
    return writer_.write(bytes);
  }
  void markerFound(std::int64_t line) override {
    matches_.found(line);
    markerSeen_ = true;
  }

 private:
  Replacement& replacement_;
  BufferedWriter& writer_;
  MatchListener& matches_;
  bool skipping_;
  bool markerSeen_ = false;
  std::uint64_t unchanged_ = 0;  // page bytes before the first marker
};

}  // namespace

Expected<std::int64_t> copyWithSubstitution(Replacement& replacement, std::string_view marker,
                                            std::string_view entry, std::span<char> readBuffer,
                                            std::span<char> writeBuffer, MatchListener& matches) {
  const Expected<bool> pageIsShared =
      replacement.shareTargetPrefix(std::numeric_limits<std::uint64_t>::max());
  if (!pageIsShared.ok()) {
    return pageIsShared.status();
  }
  BufferedWriter writer(replacement, writeBuffer);
  ScratchSink sink(replacement, writer, matches, *pageIsShared);
  MarkerSubstitution substitution(marker, entry);
  for (;;) {
    const Expected<std::size_t> got = replacement.read(readBuffer);
    if (!got.ok()) {
      return got.status();
    }
    const Status status = *got == 0
                              ? substitution.finish(sink)
                              : substitution.feed(std::string_view(readBuffer.data(), *got), sink);
    if (!status.ok()) {
      return status;
    }
    if (*got == 0) {
      break;
    }
  }
  const Status flushed = writer.flush();
  if (!flushed.ok()) {
    return flushed;
  }
  return substitution.markersFound();
}

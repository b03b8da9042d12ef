#include "page/copy_with_substitution.h"

#include <cinttypes>
#include <limits>

#include "page/buffered_writer.h"
#include "page/marker_substitution.h"

namespace {

// Up to the first marker the new page is the old one byte for byte. Where
// the scratch file already holds the old page in shared blocks, those bytes
// are counted rather than written, and the first marker cuts the shared
// copy at its offset; the rest is written as usual.
class ScratchSink final : public SubstitutionSink {
 public:
  ScratchSink(PageReplacement& replacement, BufferedWriter& writer, std::FILE* console,
              bool pageIsShared)
      : replacement_(replacement), writer_(writer), console_(console), skipping_(pageIsShared) {}

  Status write(std::string_view bytes) override {
    if (skipping_) {
      if (!markerSeen_) {
        unchanged_ += bytes.size();
        return Status();
      }
      skipping_ = false;
      bool shared = false;
      Status status = replacement_.sharePagePrefix(unchanged_, &shared);
      if (!status.ok()) {
        return status;
      }
    }
    return writer_.write(bytes);
  }
  void markerFound(std::int64_t line) override {
    std::fprintf(console_, "\n@found at Line  <%" PRId64 ">", line);
    markerSeen_ = true;
  }

 private:
  PageReplacement& replacement_;
  BufferedWriter& writer_;
  std::FILE* console_;
  bool skipping_;
  bool markerSeen_ = false;
  std::uint64_t unchanged_ = 0;  // page bytes before the first marker
};

}  // namespace

Status copyWithSubstitution(PageReplacement& replacement, std::string_view marker,
                            std::string_view entry, std::span<char> readBuffer,
                            std::span<char> writeBuffer, std::FILE* console,
                            std::int64_t* markersFound) {
  bool pageIsShared = false;
  Status status =
      replacement.sharePagePrefix(std::numeric_limits<std::uint64_t>::max(), &pageIsShared);
  if (!status.ok()) {
    return status;
  }
  BufferedWriter writer(replacement, writeBuffer);
  ScratchSink sink(replacement, writer, console, pageIsShared);
  MarkerSubstitution substitution(marker, entry);
  for (;;) {
    std::size_t got = 0;
    status = replacement.read(readBuffer, &got);
    if (status.ok()) {
      status = got == 0 ? substitution.finish(sink)
                        : substitution.feed(std::string_view(readBuffer.data(), got), sink);
    }
    if (!status.ok()) {
      return status;
    }
    if (got == 0) {
      break;
    }
  }
  *markersFound = substitution.markersFound();
  return writer.flush();
}

#include "page/copy_with_substitution.h"

#include <cinttypes>

#include "page/buffered_writer.h"
#include "page/marker_substitution.h"

namespace {

class ScratchSink final : public SubstitutionSink {
 public:
  ScratchSink(BufferedWriter& writer, std::FILE* console) : writer_(writer), console_(console) {}

  Status write(std::string_view bytes) override { return writer_.write(bytes); }
  void markerFound(std::int64_t line) override {
    std::fprintf(console_, "\n@found at Line  <%" PRId64 ">", line);
  }

 private:
  BufferedWriter& writer_;
  std::FILE* console_;
};

}  // namespace

Status copyWithSubstitution(PageReplacement& replacement, std::string_view marker,
                            std::string_view entry, std::span<char> readBuffer,
                            std::span<char> writeBuffer, std::FILE* console,
                            std::int64_t* markersFound) {
  BufferedWriter writer(replacement, writeBuffer);
  ScratchSink sink(writer, console);
  MarkerSubstitution substitution(marker, entry);
  for (;;) {
    std::size_t got = 0;
    Status status = replacement.read(readBuffer, &got);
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

#pragma once

// One pass over the page: read once, start to end, with every marker
// replaced by the entries on the way. The entries of a list go in as the
// runs of one entry each would put them: one substitution per entry,
// chained, each fed what the ones before it wrote, so that stage k sees
// the page as the k earlier entries left it (its line numbers, its
// markers). The pass streams through fixed buffers, whatever the page's
// size or the number of entries.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/expected.h"
#include "page/marker_substitution.h"
#include "replace/replacement.h"

// The pass streams through these two buffers whatever the size of the
// page or its lines.
inline constexpr std::size_t kReadBufferSize = 1 << 20;
inline constexpr std::size_t kWriteBufferSize = 1 << 20;

// Where the pass reads the page: through its replacement, or, for a dry
// run, on its own.
class PageSource {
 public:
  // The next bytes; 0 at the end of the page.
  virtual Expected<std::size_t> read(std::span<char> buffer) = 0;

 protected:
  ~PageSource() = default;
};

// Hears of each marker a stage of the pass finds (stage 0: the page's
// own), with the 0-based number of its line in that stage's page, before
// its replacement is written.
class MatchListener {
 public:
  virtual void found(std::size_t stage, std::int64_t line) = 0;

 protected:
  ~MatchListener() = default;
};

// Reads source to its end, replaces every marker by the entries, in their
// order, and writes the new page to out, whose markerFound() hears of the
// page's own markers: before the first of them, out gets the page's bytes
// alone. Gives the number of markers in the page.
Expected<std::int64_t> runPass(PageSource& source, std::span<const std::string_view> entries,
                               std::span<char> readBuffer, SubstitutionSink& out,
                               MatchListener& matches);

// The new page's way into the scratch file of a replacement. Small pieces
// are gathered in writeBuffer. Where the file system can share blocks
// between files, the unchanged part before the first marker is shared with
// the page instead of written. Call start() before the pass and flush()
// after it.
class ScratchSink final : public SubstitutionSink {
 public:
  ScratchSink(Replacement& replacement, std::span<char> writeBuffer)
      : replacement_(replacement), buffer_(writeBuffer) {}

  Status start();
  Status write(std::string_view bytes) override;
  void markerFound(std::int64_t line) override;
  Status flush();

 private:
  Status buffered(std::string_view bytes);

  Replacement& replacement_;
  std::span<char> buffer_;
  std::size_t used_ = 0;
  bool skipping_ = false;
  bool markerSeen_ = false;
  std::uint64_t unchanged_ = 0;  // page bytes before the first marker
};

// A page that goes nowhere: a dry run's.
class DiscardSink final : public SubstitutionSink {
 public:
  Status write(std::string_view) override { return Status::success(); }
  void markerFound(std::int64_t) override {}
};

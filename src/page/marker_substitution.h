#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/expected.h"
#include "base/status.h"

// Where the substitution sends its output. Page bytes and entries go to
// write(); each marker is announced to markerFound() with the 0-based
// number of its line before its replacement is written.
class SubstitutionSink {
 public:
  virtual Status write(std::string_view bytes) = 0;
  virtual void markerFound(std::int64_t line) = 0;

 protected:
  ~SubstitutionSink() = default;
};

// Streaming replacement of every marker by the entry. The page arrives in
// chunks of any size, and a marker is found wherever it stands, also across
// chunk edges: up to marker-length - 1 bytes that might begin a marker are
// held back until the next chunk decides. Markers are matched leftmost and
// without overlap in the page itself, never in what was written, so the
// marker that closes the entry becomes the next run's insertion point.
// Allocates nothing.
class MarkerSubstitution {
 public:
  static constexpr std::size_t kMaxMarkerLength = 64;

  // marker must hold 1 to kMaxMarkerLength bytes; both views must outlive
  // the substitution.
  MarkerSubstitution(std::string_view marker, std::string_view entry);

  Status feed(std::string_view chunk, SubstitutionSink& sink);
  // Writes whatever was held back; call once after the last chunk.
  Status finish(SubstitutionSink& sink);

  std::int64_t markersFound() const { return markersFound_; }

 private:
  // How many bytes of chunk the held bytes took to settle.
  Expected<std::size_t> settleHeldBytes(std::string_view chunk, SubstitutionSink& sink);
  Status writePage(std::string_view bytes, SubstitutionSink& sink);
  Status replaceMarker(SubstitutionSink& sink);
  void hold(std::string_view bytes);

  std::string_view marker_;
  std::string_view entry_;
  std::int64_t markerLineFeeds_ = 0;
  std::array<char, kMaxMarkerLength> held_{};
  std::size_t heldLength_ = 0;
  std::int64_t lineFeedsSeen_ = 0;
  std::int64_t markersFound_ = 0;
};

// Number of line feeds in bytes.
std::int64_t countLineFeeds(std::string_view bytes);

// Offset of the first occurrence of needle in haystack at or after from,
// or npos.
std::size_t findMarker(std::string_view haystack, std::string_view needle, std::size_t from);

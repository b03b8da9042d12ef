#include "page/marker_substitution.h"

#include <algorithm>
#include <cassert>
#include <cstring>

std::int64_t countLineFeeds(std::string_view bytes) {
  // Sixteen lanes at a time: each comparison gives 0 or -1 per lane, summed
  // in byte-wide counters that are folded before they can overflow. The
  // plain loop runs at a third of this speed and dominated the page pass.
  using Lanes = signed char __attribute__((vector_size(16)));
  using Counters = unsigned char __attribute__((vector_size(16)));
  const char* cursor = bytes.data();
  const char* const end = cursor + bytes.size();
  std::int64_t total = 0;
  while (end - cursor >= 16) {
    Counters counters = {};
    for (int round = 0; round < 255 && end - cursor >= 16; ++round, cursor += 16) {
      Lanes chunk;
      std::memcpy(&chunk, cursor, sizeof chunk);
      counters -= reinterpret_cast<Counters>(chunk == '\n');  // -1 where a line feed stands
    }
    for (int lane = 0; lane < 16; ++lane) {
      total += counters[lane];
    }
  }
  return total + std::count(cursor, end, '\n');
}

std::size_t findMarker(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (needle.size() < 2) {
    return haystack.find(needle, from);
  }
  // memchr is vectorised by the C library; the full comparison runs only at
  // candidate positions. It looks for the marker's second byte: a page is
  // full of '<', while the '!' of "<!--" is rare, so memchr runs far longer
  // between stops.
  const char* const begin = haystack.data();
  const char* const end = begin + haystack.size();
  const char* cursor = begin + from + 1;
  while (cursor < end && static_cast<std::size_t>(end - cursor) >= needle.size() - 1) {
    const auto* candidate = static_cast<const char*>(
        std::memchr(cursor, needle[1], static_cast<std::size_t>(end - cursor) - needle.size() + 2));
    if (candidate == nullptr) {
      break;
    }
    if (candidate[-1] == needle[0] &&
        std::memcmp(candidate + 1, needle.data() + 2, needle.size() - 2) == 0) {
      return static_cast<std::size_t>(candidate - 1 - begin);
    }
    cursor = candidate + 1;
  }
  return std::string_view::npos;
}

MarkerSubstitution::MarkerSubstitution(std::string_view marker, std::string_view entry)
    : marker_(marker), entry_(entry), markerLineFeeds_(countLineFeeds(marker)) {
  assert(!marker.empty() && marker.size() <= kMaxMarkerLength);
}

Status MarkerSubstitution::writePage(std::string_view bytes, SubstitutionSink& sink) {
  if (bytes.empty()) {
    return Status::success();
  }
  lineFeedsSeen_ += countLineFeeds(bytes);
  return sink.write(bytes);
}

Status MarkerSubstitution::replaceMarker(SubstitutionSink& sink) {
  sink.markerFound(lineFeedsSeen_);
  ++markersFound_;
  lineFeedsSeen_ += markerLineFeeds_;
  return sink.write(entry_);
}

void MarkerSubstitution::hold(std::string_view bytes) {
  std::memmove(held_.data(), bytes.data(), bytes.size());
  heldLength_ = bytes.size();
}

// The held bytes are a proper prefix of the marker. Joined with the start
// of the new chunk they either complete a marker (at their first byte or a
// later one), stay a prefix because the chunk was too short to tell, or
// turn out to be ordinary page bytes.
Expected<std::size_t> MarkerSubstitution::settleHeldBytes(std::string_view chunk,
                                                          SubstitutionSink& sink) {
  const std::size_t heldLength = heldLength_;
  std::array<char, 2 * kMaxMarkerLength> joined;
  const std::size_t taken = std::min(chunk.size(), marker_.size() - 1);
  std::memcpy(joined.data(), held_.data(), heldLength);
  std::memcpy(joined.data() + heldLength, chunk.data(), taken);
  const std::string_view window(joined.data(), heldLength + taken);
  heldLength_ = 0;

  for (std::size_t start = 0; start < heldLength; ++start) {
    const std::string_view rest = window.substr(start);
    if (rest.size() < marker_.size()) {
      // Only reached when the chunk ran out: everything may still be a marker.
      if (marker_.starts_with(rest)) {
        Status status = writePage(window.substr(0, start), sink);
        hold(rest);
        return status.ok() ? Expected<std::size_t>(chunk.size()) : status;
      }
      continue;
    }
    if (rest.starts_with(marker_)) {
      Status status = writePage(window.substr(0, start), sink);
      if (status.ok()) status = replaceMarker(sink);
      return status.ok() ? Expected<std::size_t>(start + marker_.size() - heldLength) : status;
    }
  }
  Status status = writePage(window.substr(0, heldLength), sink);
  return status.ok() ? Expected<std::size_t>(0) : status;
}

Status MarkerSubstitution::feed(std::string_view chunk, SubstitutionSink& sink) {
  std::size_t position = 0;
  if (heldLength_ > 0) {
    const Expected<std::size_t> settled = settleHeldBytes(chunk, sink);
    if (!settled.ok() || heldLength_ > 0) {
      return settled.status();
    }
    position = *settled;
  }
  for (;;) {
    const std::size_t hit = findMarker(chunk, marker_, position);
    if (hit == std::string_view::npos) {
      break;
    }
    Status status = writePage(chunk.substr(position, hit - position), sink);
    if (status.ok()) {
      status = replaceMarker(sink);
    }
    if (!status.ok()) {
      return status;
    }
    position = hit + marker_.size();
  }
  // Hold back the longest tail that could still grow into a marker.
  const std::string_view rest = chunk.substr(position);
  std::size_t keep = std::min(rest.size(), marker_.size() - 1);
  while (keep > 0 && !marker_.starts_with(rest.substr(rest.size() - keep))) {
    --keep;
  }
  Status status = writePage(rest.substr(0, rest.size() - keep), sink);
  hold(rest.substr(rest.size() - keep));
  return status;
}

Status MarkerSubstitution::finish(SubstitutionSink& sink) {
  const std::string_view held(held_.data(), heldLength_);
  heldLength_ = 0;
  return writePage(held, sink);
}

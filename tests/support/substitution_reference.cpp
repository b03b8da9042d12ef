/*
 * Provides a sink that records substitution output and fails on cue, and a whole-page substitution
 * to compare against it.
 */
#include "support/substitution_reference.h"

#include <algorithm>

Status CollectingSink::write(std::string_view bytes) {
  // With failAfter 2, two writes pass and bring it to 0, then every later write fails; a negative
  // value never changes.
  if (failAfter == 0) {
    return Status::failure(Status::Code::failed, "disk full");
  }
  if (failAfter > 0) --failAfter;
  output.bytes += bytes;
  return Status::success();
}

SubstitutionOutput referenceSubstitution(std::string_view page, std::string_view marker,
                                         std::string_view entry) {
  SubstitutionOutput out;
  std::size_t from = 0;
  for (std::size_t hit = page.find(marker); hit != std::string_view::npos;
       hit = page.find(marker, from)) {
    // Line feeds before the hit give the marker's zero-based line. The search resumes after the
    // marker, so matches never overlap.
    out.lines.push_back(std::count(page.begin(), page.begin() + static_cast<long>(hit), '\n'));
    out.bytes.append(page.substr(from, hit - from)).append(entry);
    from = hit + marker.size();
  }
  out.bytes.append(page.substr(from));
  return out;
}

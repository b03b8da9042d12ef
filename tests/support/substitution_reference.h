#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/marker_substitution.h"

// What a substitution produced: the bytes written and the reported lines.
struct SubstitutionOutput {
  std::string bytes;
  std::vector<std::int64_t> lines;
  bool operator==(const SubstitutionOutput&) const = default;
};

// Collects a streaming substitution's output in memory; fails every write
// once failAfter writes have gone through (never, if negative).
class CollectingSink final : public SubstitutionSink {
 public:
  Status write(std::string_view bytes) override;
  void markerFound(std::int64_t line) override { output.lines.push_back(line); }

  SubstitutionOutput output;
  int failAfter = -1;
};

// The obvious whole-page version that the streaming one must agree with.
SubstitutionOutput referenceSubstitution(std::string_view page, std::string_view marker,
                                         std::string_view entry);

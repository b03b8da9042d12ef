// Feeds random pages, in random chunk sizes, to the streaming substitution
// and compares its output and match reports with the obvious whole-page
// version. In the page, byte 0x01 stands for a marker and 0x02 for a marker
// cut short, so the fuzzer meets markers and near-misses often.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "page/fixed_names.h"
#include "page/marker_substitution.h"

namespace {

constexpr std::string_view kEntry = "<div>E</div><!--new-->";

struct Output {
  std::string bytes;
  std::vector<std::int64_t> lines;
  bool operator==(const Output&) const = default;
};

class CollectingSink final : public SubstitutionSink {
 public:
  Status write(std::string_view bytes) override {
    output.bytes += bytes;
    return Status();
  }
  void markerFound(std::int64_t line) override { output.lines.push_back(line); }
  Output output;
};

Output reference(std::string_view page) {
  Output out;
  std::size_t from = 0;
  for (std::size_t hit = page.find(kMarker); hit != std::string_view::npos;
       hit = page.find(kMarker, from)) {
    out.lines.push_back(std::count(page.begin(), page.begin() + static_cast<long>(hit), '\n'));
    out.bytes.append(page.substr(from, hit - from)).append(kEntry);
    from = hit + kMarker.size();
  }
  out.bytes.append(page.substr(from));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t seed = data[0] | (data[1] << 8);
  std::string page;
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0x01) {
      page += kMarker;
    } else if (data[i] == 0x02) {
      page += kMarker.substr(0, 1 + seed % (kMarker.size() - 1));
    } else {
      page += static_cast<char>(data[i]);
    }
  }

  CollectingSink sink;
  MarkerSubstitution substitution(kMarker, kEntry);
  for (std::size_t at = 0; at < page.size();) {
    seed = seed * 1103515245 + 12345;  // varies the chunk size from chunk to chunk
    const std::size_t chunk = std::min<std::size_t>(1 + (seed >> 16) % 64, page.size() - at);
    if (!substitution.feed(std::string_view(page).substr(at, chunk), sink).ok()) std::abort();
    at += chunk;
  }
  if (!substitution.finish(sink).ok()) std::abort();
  if (!(sink.output == reference(page))) std::abort();
  if (substitution.markersFound() != static_cast<std::int64_t>(sink.output.lines.size())) {
    std::abort();
  }
  return 0;
}

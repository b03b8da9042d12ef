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
#include "support/substitution_reference.h"

namespace {

constexpr std::string_view kEntry = "<div>E</div><!--new-->";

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
  if (!(sink.output == referenceSubstitution(page, kMarker, kEntry))) std::abort();
  if (substitution.markersFound() != static_cast<std::int64_t>(sink.output.lines.size())) {
    std::abort();
  }
  return 0;
}

// The substitution kernel alone, from memory to memory: how many bytes of
// page per second it scans, counts lines in and hands on.

#include <benchmark/benchmark.h>

#include <string>

#include "page/fixed_names.h"
#include "page/marker_substitution.h"

namespace {

// Keeps only counts of what it is handed, so the timing covers the substitution and not storing
// its output: `written` totals the bytes passed on, and `found` counts marker reports.
class DiscardingSink final : public SubstitutionSink {
 public:
  Status write(std::string_view bytes) override {
    written += bytes.size();
    return Status();
  }
  void markerFound(std::int64_t) override { ++found; }
  std::size_t written = 0;
  std::int64_t found = 0;
};

// 64 MiB of ordinary gallery markup, with one marker in the middle.
const std::string& galleryPage() {
  // Built once, on the first call, and shared by all three benchmarks, so building the page never
  // falls inside a timed loop.
  static const std::string page = [] {
    const std::string line =
        "<div id=\"cursornew\"><a href=\"#\" onmouseover=\"showImg('img/a.svg','32','An "
        "arrow')\" onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd "
        "a.cur 1');\">Arrow!</a> </div>\n";
    std::string text;
    while (text.size() < (64u << 20)) text += line;
    text.insert(text.size() / 2, kMarker);
    return text;
  }();
  return page;
}

void substituteInChunks(benchmark::State& state) {
  const std::string& page = galleryPage();
  // The chunk size comes from Arg: 64 KiB or 1 MiB. substr clamps the last chunk, so a page just
  // over 64 MiB fed in 1 MiB chunks takes 65 feeds, the last one holding only the remainder.
  const auto chunk = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // A fresh sink and substitution on each pass, so that `found` counts this pass alone; building
    // them is part of the measured time.
    DiscardingSink sink;
    MarkerSubstitution substitution(kMarker, "<div>entry</div><!--new-->");
    for (std::size_t at = 0; at < page.size(); at += chunk) {
      (void)substitution.feed(std::string_view(page).substr(at, chunk), sink);
    }
    (void)substitution.finish(sink);
    // Keeps the byte count alive, so the compiler cannot drop the work that produced it.
    benchmark::DoNotOptimize(sink.written);
    // Exactly one match is expected. Any other count marks the run as an error instead of
    // reporting a speed.
    if (sink.found != 1) state.SkipWithError("marker not found");
  }
  // Iterations times page size, so the reported rate is page bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(substituteInChunks)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void countLines(benchmark::State& state) {
  const std::string& page = galleryPage();
  for (auto _ : state) {
    // Line counting alone, over the same page, so its share of substituteInChunks can be compared.
    benchmark::DoNotOptimize(countLineFeeds(page));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(countLines)->Unit(benchmark::kMillisecond);

void findMarkerOnly(benchmark::State& state) {
  const std::string& page = galleryPage();
  for (auto _ : state) {
    // The marker search alone, from offset 0, over the same page.
    benchmark::DoNotOptimize(findMarker(page, kMarker, 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(findMarkerOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Builds a pass's showing from its entries and runs the pass under it. Without a diff console the
 * pass runs plainly, with its match reports. With one, the page's reads and writes both go through
 * a UnifiedDiff, which is finished only after the pass itself succeeds.
 */
#include "page/shown_pass.h"

#include "page/marker_substitution.h"
#include "page/unified_diff.h"

PassShowing showingOf(std::span<const PageEntry> entries, ConsoleReport& report,
                      std::FILE* diffConsole, const std::string& pagePath) {
  PassShowing showing{entries, {}, &report, diffConsole, pagePath};
  for (const PageEntry& entry : entries) showing.markups.emplace_back(entry.markup);
  return showing;
}

Expected<std::int64_t> runShownPass(PageSource& source, SubstitutionSink& page,
                                    std::span<char> readBuffer, const PassShowing& showing) {
  if (showing.diffConsole == nullptr) {
    return runPass(source, showing.markups, readBuffer, page, *showing.report);
  }
  // Each marker's place takes every entry's lines, and the marker again.
  std::int64_t lineFeeds = 0;
  for (const std::string_view markup : showing.markups) lineFeeds += countLineFeeds(markup);
  UnifiedDiff diff(showing.diffConsole, showing.diffLabel, lineFeeds);
  DiffedSource diffedSource(source, diff);
  DiffedSink diffedPage(page, diff);
  const Expected<std::int64_t> markers =
      runPass(diffedSource, showing.markups, readBuffer, diffedPage, *showing.report);
  if (!markers.ok()) return markers;
  // Writes the last hunk, and fails if the new page did not follow the old one line for line.
  const Status finished = diff.finish();
  if (!finished.ok()) return finished;
  return markers;
}

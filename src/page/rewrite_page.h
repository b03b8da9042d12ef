#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page/fixed_names.h"
#include "page/page_entry.h"
#include "replace/replacement.h"

// How the gallery's page is replaced: its scratch files and its lock bear
// the program's name.
inline ReplacementSettings pageReplacementSettings() {
  ReplacementSettings settings;
  settings.tag = "addcursor";
  return settings;
}

struct RewriteSettings {
  // As the user would type it; every message names the page so.
  std::string pagePath{kPageName};
  ReplacementSettings replacement = pageReplacementSettings();
  // The console shows the change as a unified diff instead of the report.
  bool showDiff = false;
};

// How a run ended: ok once the page holds the entries at every former
// marker; notDurable once it does but may not survive a power cut; any
// other failure leaves the page as it was, noMarker among them. A
// pageChanged from the replacement never ends a run: the page is read
// again instead.
struct [[nodiscard]] RewriteResult {
  Status status = Status::success();
  std::vector<std::string> warnings;  // for standard error, whatever the status
};

// Replaces every marker of the page by the entries, in their order, as as
// many runs of one entry each would, through one scratch file that takes
// the page's place only when it is complete: the page gets all of them or
// none. Prints the console report (console_report.h) or the diff, and has
// it all written out before the page is replaced: if the console fails,
// the page is left as it was. Errors are returned, not printed. If another
// program changes the page while it is read, the page is read again from
// the start, within the lock timeout.
RewriteResult rewritePage(std::span<const PageEntry> entries, const RewriteSettings& settings,
                          std::FILE* console);

// The same for one entry, whose echo the caller has printed.
inline RewriteResult rewritePage(std::string_view entry, const RewriteSettings& settings,
                                 std::FILE* console) {
  const PageEntry entries[] = {{"", std::string(entry)}};
  return rewritePage(entries, settings, console);
}

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "page/fixed_names.h"
#include "replace/replacement.h"

// How the gallery's page is replaced: its scratch files and its lock bear
// the program's name.
inline ReplacementSettings pageReplacementSettings() {
  ReplacementSettings settings;
  settings.tag = "addcursor";
  return settings;
}

struct RewriteSettings {
  std::string pagePath{kPageName};
  ReplacementSettings replacement = pageReplacementSettings();
};

// How a run ended: ok once the page holds the entry at every former
// marker; notDurable once it does but may not survive a power cut; any
// other failure leaves the page as it was, noMarker among them. A
// pageChanged from the replacement never ends a run: the page is read
// again instead.
struct [[nodiscard]] RewriteResult {
  Status status = Status::success();
  std::vector<std::string> warnings;  // for standard error, whatever the status
};

// Replaces every marker of the page by the entry, through a scratch file
// that takes the page's place only when it is complete. Prints the "Find:"
// and "Replace:" lines and the match reports to the console, and has them
// all written out before the page is replaced: if the console fails, the
// page is left as it was. Errors are returned, not printed. If another
// program changes the page while it is read, the page is read again from
// the start, within the lock timeout.
RewriteResult rewritePage(std::string_view entry, const RewriteSettings& settings,
                          std::FILE* console);

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "page/fixed_names.h"
#include "page/page_replacement.h"

struct RewriteSettings {
  std::string pagePath{kPageName};
  ReplacementSettings replacement;
};

// How a run ended. Not a Status: a Status is the outcome of one file
// operation, and its pageChanged only ever asks the caller to read the page
// again, which rewritePage does itself, so a run never ends in it; a run
// can end in noMarker, which no file operation fails with. Each Outcome is
// one exit status of the program.
struct RewriteResult {
  enum class Outcome {
    rewritten,      // the page now holds the entry at every former marker
    notDurable,     // it does, but the change may not survive a power cut
    pageNotOpened,  // nothing was touched
    failed,         // nothing was touched
    noMarker,       // the page holds no marker; it was left as it was
  };
  Outcome outcome = Outcome::failed;
  std::string message;                // why, for every outcome but rewritten
  std::vector<std::string> warnings;  // for standard error, whatever the outcome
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

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "page/fixed_names.h"
#include "page/page_replacement.h"

struct RewriteSettings {
  std::string pagePath{kPageName};
  ReplacementSettings replacement;
};

struct RewriteResult {
  enum class Outcome {
    rewritten,      // the page now holds the entry at every former marker
    pageNotOpened,  // nothing was touched
    failed,         // nothing was touched
    noMarker,       // the page holds no marker; it was left as it was
  };
  Outcome outcome = Outcome::failed;
  std::string message;  // why, for every outcome but rewritten
  std::int64_t markersReplaced = 0;
};

// Replaces every marker of the page by the entry, through a scratch file
// that takes the page's place only when it is complete. Prints the "Find:"
// and "Replace:" lines and the match reports to the console; errors are
// returned, not printed.
RewriteResult rewritePage(std::string_view entry, const RewriteSettings& settings,
                          std::FILE* console);

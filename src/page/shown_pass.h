#pragma once

// A pass as the console shows it: with the match reports, or, where the
// run was asked for a diff, as the unified diff of the page.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "page/console_report.h"
#include "page/page_entry.h"
#include "page/page_pass.h"

struct PassShowing {
  std::span<const PageEntry> entries;
  std::vector<std::string_view> markups;  // the entries' markup, in their order
  ConsoleReport* report;
  // For the diff: where it goes, and the name of both pages in it; no
  // console, no diff.
  std::FILE* diffConsole = nullptr;
  std::string diffLabel;
};

// The diff, where diffConsole is one, names the page as pagePath does.
PassShowing showingOf(std::span<const PageEntry> entries, ConsoleReport& report,
                      std::FILE* diffConsole, const std::string& pagePath);

// Reads source through the pass into page, and gives the page's number of
// markers, as runPass does.
Expected<std::int64_t> runShownPass(PageSource& source, SubstitutionSink& page,
                                    std::span<char> readBuffer, const PassShowing& showing);

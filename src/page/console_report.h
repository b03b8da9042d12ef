#pragma once

// What a run tells on standard output about its pass, as the runs of one
// entry each would tell it, in their order: the first entry's echo (printed
// before the pass by the caller), the "Find:" and "Replace:" lines, then a
// match report per marker as the pass finds it; after the pass, for each
// later entry, its echo, its "Replace:" line and its match reports, which
// were held until then. The "Find:" line is told once. A report leaves its
// line open, as a run's last report does; the next echo starts a new one.
// In quiet mode (the diff takes standard output) nothing is told. All of it
// must have reached the console before the page is replaced.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/status.h"
#include "page/page_entry.h"
#include "page/page_pass.h"

class ConsoleReport final : public MatchListener {
 public:
  ConsoleReport(std::FILE* console, std::span<const PageEntry> entries, bool quiet);

  void header();
  // A new reading of the page: what the later entries found in the last
  // one is forgotten; what the first entry's reports told stays told.
  void newReading();
  void found(std::size_t stage, std::int64_t line) override;
  void tellHeldReports();
  void tellNotChanged(const std::string& pagePath);
  // Whether everything told so far was written: a report that cannot be
  // written (a closed pipe, a full device) fails the run while the page
  // can still be left as it was.
  Status written();

 private:
  void tellReport(std::int64_t line);

  std::FILE* console_;
  std::span<const PageEntry> entries_;
  bool quiet_;
  bool lineOpen_ = false;
  std::vector<std::vector<std::int64_t>> held_;  // the lines of each later entry's reports
};

// The page holds no marker: nothing was added, and the page is as it was.
Status noMarkerFailure(const std::string& pagePath);

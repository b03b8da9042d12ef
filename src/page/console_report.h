#pragma once

// What a run tells on the console about its pass: the "Find:" and
// "Replace:" lines, then one match report per marker as the pass finds it.
// All of it must have reached the console before the page is replaced.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/status.h"
#include "page/page_pass.h"

class ConsoleReport final : public MatchListener {
 public:
  explicit ConsoleReport(std::FILE* console) : console_(console) {}

  void header(std::string_view entry);
  void found(std::int64_t line) override;
  // Whether everything told so far was written: a report that cannot be
  // written (a closed pipe, a full device) fails the run while the page
  // can still be left as it was.
  Status written();

 private:
  std::FILE* console_;
};

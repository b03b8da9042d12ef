// Runs started together on one page take turns: every one lands, whole and
// once, in some order, and the page keeps one insertion point.

#include <gtest/gtest.h>

#include <thread>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"

namespace {

TEST(Concurrency, FortyRunsStartedAtOnceAllLand) {
  TempDir folder;
  const auto page = folder / "cursor.hta";
  writeFile(page, "<ul>\n<!--new-->\n</ul>\n");
  constexpr int kRuns = 40;
  std::vector<ToolRun> results(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back(
        [&, i] { results[i] = runTool(folder.path(), plainArgs("Entry" + std::to_string(i))); });
  }
  for (auto& thread : threads) thread.join();

  const std::string content = readFile(page);
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(results[i].exitStatus, 0) << results[i].err;
    const std::string entry = entryFor(plainArgs("Entry" + std::to_string(i)));
    EXPECT_EQ(countOccurrences(content, entry.substr(0, entry.size() - kMarkerText.size())), 1u)
        << i;
  }
  EXPECT_EQ(countOccurrences(content, kMarkerText), 1u);
  EXPECT_TRUE(content.starts_with("<ul>\n<div id=\"cursornew\">"));
  EXPECT_TRUE(content.ends_with("</div><!--new-->\n</ul>\n"));
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

}  // namespace

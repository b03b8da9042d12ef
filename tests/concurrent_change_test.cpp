// Another program's changes: a program that takes no lock and changes the
// page while a run reads it, or after the read and before the rename, has
// its change kept: the run reads the page again, within its deadline.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "page/rewrite_page.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

using namespace std::chrono_literals;

class ChangingBigPage : public BigPageFixture {};

class ConcurrentChange : public PageFolder {};

TEST_F(ChangingBigPage, APageChangedByAnotherProgramDuringTheReadIsReadAgain) {
  const std::string appended = "<p>written by another program</p>\n";
  bool caughtMidway = false;
  for (int attempt = 0; attempt < 3 && !caughtMidway; ++attempt) {
    writeFile(page(), oldPage());
    ToolProcess run(folder.path(), plainArgs());
    ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
    std::ofstream(page(), std::ios::binary | std::ios::app) << appended;
    const ToolRun result = run.wait();
    caughtMidway = result.err.find(
                       "was changed by another program while it was read, so it "
                       "was read again from the start") != std::string::npos;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(readFile(page()) ==
                withEveryMarkerReplaced(oldPage() + appended, entryFor(plainArgs())));
  }
  EXPECT_TRUE(caughtMidway) << "the run always ended before the page changed";
}

TEST_F(ConcurrentChange, APageChangedAfterTheReadButBeforeTheRenameIsReadAgain) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  const std::string oldPage = "<ul>\n" + kMarkerText + "\n</ul>\n";
  const std::string appended = "<p>written by another program</p>\n";
  writeFile(page(), oldPage);
  // The first sync of the scratch file, after the whole page was read,
  // takes two seconds; the page changes meanwhile.
  TracedRun run(folder.path(), injecting("fsync:delay_enter=2000000:when=1"));
  ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ofstream(page(), std::ios::binary | std::ios::app) << appended;
  const ToolRun result = run.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("was read again from the start"), std::string::npos) << result.err;
  EXPECT_TRUE(readFile(page()) ==
              withEveryMarkerReplaced(oldPage + appended, entryFor(plainArgs())));
}

TEST_F(ConcurrentChange, APageThatKeepsChangingFailsAtTheDeadline) {
  writeFile(page(), bigPage(16 << 20));
  std::atomic<bool> done = false;
  std::thread writer([&] {
    std::ofstream out(page(), std::ios::binary | std::ios::app);
    while (!done) {
      out << "x" << std::flush;
      std::this_thread::sleep_for(1ms);
    }
  });
  RewriteSettings settings;
  settings.pagePath = page().string();
  settings.replacement.lockTimeout = 300ms;
  std::FILE* console = std::fopen("/dev/null", "w");
  const RewriteResult result = rewritePage(entryFor(plainArgs()), settings, console);
  std::fclose(console);
  done = true;
  writer.join();
  EXPECT_EQ(result.outcome, RewriteResult::Outcome::failed);
  EXPECT_EQ(result.message, page().string() +
                                " was changed by another program while it was read and kept "
                                "changing; try again later");
  EXPECT_EQ(countOccurrences(readFile(page()), entryFor(plainArgs())), 0u);
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

}  // namespace

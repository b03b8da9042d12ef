// Durability order: the new page reaches the disk before the rename, the
// rename before the run ends, and the lock is held until the folder's sync.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/renamed_posix.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

using namespace std::chrono_literals;

class Durability : public PageFolder {};

// The trace covers only opens, syncs and renames, and reduces them to an ordered event list. The
// expected order is: scratch file synced, renamed to its held name, renamed onto the page, then
// the folder synced.
TEST_F(Durability, TheNewPageIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  writeFile(page(), kMarkerText);
  const auto log = folder / "trace.log";
  const ToolRun result = runTraced(
      folder.path(),
      {"-f", "-o", log.string(), "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  std::ifstream trace(log);
  std::vector<std::string> events;
  // Descriptors are reused, so each successful open overwrites the entry for its number and a sync
  // is matched to the latest open.
  std::map<std::string, std::string> openFiles;  // descriptor -> what it is
  // The dots in kScratchPrefix are escaped so the regex matches them literally.
  const std::string scratchPrefix = std::regex_replace(kScratchPrefix, std::regex("\\."), "\\.");
  const std::regex openScratch(R"(openat\(.*["/])" + scratchPrefix +
                               R"(\w+", .*O_CREAT.*\)\s+=\s+(\d+))");
  const std::regex openFolder(R"(openat\(.*O_DIRECTORY.*\)\s+=\s+(\d+))");
  const std::regex open(R"(openat\(.*\)\s+=\s+(\d+))");
  const std::regex sync(R"((?:fsync|fdatasync)\((\d+)\)\s+=\s+0)");
  // The scratch file takes its held name, then the page's.
  const std::regex held(R"(rename\w*\(.*addcursor-\w+", .*addcursor~\w+".*\)\s+=\s+0)");
  const std::regex rename(R"(rename\w*\(.*addcursor~\w+", .*"cursor\.hta".*\)\s+=\s+0)");
  // The specific opens are tested before the generic one, which would match every openat line.
  for (std::string line; std::getline(trace, line);) {
    std::smatch match;
    if (std::regex_search(line, match, openScratch)) {
      openFiles[match[1]] = "scratch";
    } else if (std::regex_search(line, match, openFolder)) {
      openFiles[match[1]] = "folder";
    } else if (std::regex_search(line, match, open)) {
      openFiles[match[1]] = "other";
    } else if (std::regex_search(line, match, sync)) {
      // A sync on a descriptor with no matching open inserts an empty kind, giving "sync ", which
      // fails the comparison.
      events.push_back("sync " + openFiles[match[1]]);
    } else if (std::regex_search(line, match, held)) {
      events.push_back("held");
    } else if (std::regex_search(line, match, rename)) {
      events.push_back("rename");
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"sync scratch", "held", "rename", "sync folder"}));
}

TEST_F(Durability, ARunStartedBetweenTheRenameAndTheFolderSyncWaits) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  writeFile(page(), kMarkerText);
  // The first run's folder sync (its second fsync) takes two seconds.
  TracedRun first(folder.path(), injecting("fsync:delay_enter=2000000:when=2"), plainArgs("First"));
  ASSERT_TRUE(awaitReplacement(page(), inodeOf(page())));
  // This is the pid of the traced tool, not of strace, so hasEnded checks the run itself.
  const pid_t tool = first.tool();
  ASSERT_NE(tool, 0) << "cannot find the traced run";
  // This confirms the second run really starts inside the delayed window.
  ASSERT_FALSE(hasEnded(tool)) << "the first run ended before the second started";

  const ToolRun second = runTool(folder.path(), plainArgs("Second"));
  EXPECT_TRUE(hasEnded(tool)) << "the second run did not wait for the first";
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(first.wait().exitStatus, 0);
  const std::string secondEntry = entryFor(plainArgs("Second"));
  // The second entry ends the page, so it was added to the page the first run wrote.
  EXPECT_TRUE(readFile(page()).ends_with(secondEntry));
}

}  // namespace

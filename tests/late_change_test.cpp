// Another program's change to the page made after the run has read it is
// never lost, even one that hides itself from the size and the
// modification time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

using namespace std::chrono_literals;

// An edit in place of the same size whose modification time is then set
// back (as `touch -m -d` or a careful tool does): only the change time
// shows it.
TEST(LateChange, AnEditThatKeepsTheSizeAndSetsTheTimeBackIsReadAgain) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  TempDir folder;
  const auto page = folder / "cursor.hta";
  const std::string oldPage = "<ul>\n" + kMarkerText + "\n<li>old</li>\n</ul>\n";
  const std::string edited = "<ul>\n" + kMarkerText + "\n<li>new</li>\n</ul>\n";
  writeFile(page, oldPage);
  struct stat before {};
  ASSERT_EQ(stat(page.c_str(), &before), 0);
  // The scratch file's sync, after the whole page was read, takes two
  // seconds; the page is edited meanwhile.
  TracedRun run(folder.path(), injecting("fsync:delay_enter=2000000:when=1"));
  ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
  std::this_thread::sleep_for(500ms);
  const int fd = open(page.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, edited.data(), edited.size(), 0), static_cast<ssize_t>(edited.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
  struct stat after {};
  ASSERT_EQ(stat(page.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  const ToolRun result = run.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("was read again from the start"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(page), "<ul>\n" + entryFor(plainArgs()) + "\n<li>new</li>\n</ul>\n");
}

}  // namespace

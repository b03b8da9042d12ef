// Another program's changes: a program that takes no lock and changes the
// page while a run reads it, or after the read and before the rename, has
// its change kept: the run reads the page again, within its deadline. One
// that lands in the rename itself cannot be kept, and the run says so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "page/rewrite_page.h"
#include "replace/system_calls.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

using namespace std::chrono_literals;

const std::string kAppended = "<p>another program's</p>\n";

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
    EXPECT_TRUE(readFile(page()) == withPlainEntry(oldPage() + appended));
  }
  EXPECT_TRUE(caughtMidway) << "the run always ended before the page changed";
}

// Another program's write made while strace holds the run a moment after
// its read: in the scratch file's sync, once the whole page was read, or
// in the rename itself.
struct LateChange {
  const char* what;
  const char* held;  // strace's injection that holds the run
  std::string oldPage;
  // Makes the change; ASSERTs that it is hidden as the case says.
  std::function<void(const std::filesystem::path& page)> change;
  std::string newPage;  // with the entry in the marker's place
  std::string said;     // what the run's standard error must say
};

std::vector<LateChange> lateChanges() {
  const std::string list = "<ul>\n" + kMarkerText + "\n</ul>\n";
  const std::string entry = entryFor(plainArgs());
  const std::string appended = "<p>written by another program</p>\n";
  const auto append = [appended](const std::filesystem::path& page) {
    std::ofstream(page, std::ios::binary | std::ios::app) << appended;
  };
  const std::string readAgain = "was read again from the start";
  return {
      {.what = "appended after the read: the run must see it",
       .held = "fsync:delay_enter=2000000:when=1",
       .oldPage = list,
       .change = append,
       .newPage = withEveryMarkerReplaced(list + appended, entry),
       .said = readAgain},
      // Only the change time shows it, as `touch -m -d` or a careful tool
      // leaves it.
      {.what = "edited in place, of the same size, its modification time set back",
       .held = "fsync:delay_enter=2000000:when=1",
       .oldPage = "<ul>\n" + kMarkerText + "\n<li>old</li>\n</ul>\n",
       .change =
           [](const std::filesystem::path& page) {
             const std::string edited = "<ul>\n" + kMarkerText + "\n<li>new</li>\n</ul>\n";
             struct stat before {};
             ASSERT_EQ(stat(page.c_str(), &before), 0);
             const int fd = open(page.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, edited.data(), edited.size(), 0),
                       static_cast<ssize_t>(edited.size()));
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(futimens(fd, times), 0);
             close(fd);
             struct stat after {};
             ASSERT_EQ(stat(page.c_str(), &after), 0);
             ASSERT_EQ(after.st_size, before.st_size);
             ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
             ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
           },
       .newPage = "<ul>\n" + entry + "\n<li>new</li>\n</ul>\n",
       .said = readAgain},
  };
}

TEST_F(ConcurrentChange, AChangeAfterTheReadIsReadAgainOrReported) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  for (const LateChange& late : lateChanges()) {
    SCOPED_TRACE(late.what);
    writeFile(page(), late.oldPage);
    TracedRun run(folder.path(), injecting(late.held));
    ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
    std::this_thread::sleep_for(500ms);  // into the held call
    late.change(page());
    if (HasFatalFailure()) return;
    const ToolRun result = run.wait();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find(late.said), std::string::npos) << result.err;
    EXPECT_EQ(readFile(page()), late.newPage);
    std::filesystem::remove(page());
  }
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
  settings.replacement.lockTimeout = 1000ms;
  std::FILE* console = std::fopen("/dev/null", "w");
  const RewriteResult result = rewritePage(entryFor(plainArgs()), settings, console);
  std::fclose(console);
  done = true;
  writer.join();
  EXPECT_EQ(result.status.code(), Status::Code::failed);
  EXPECT_EQ(result.status.message(),
            page().string() +
                " was changed by another program while it was read and kept "
                "changing; try again later");
  EXPECT_EQ(countOccurrences(readFile(page()), entryFor(plainArgs())), 0u);
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  // Said once, with how many times, not once a reading: a reading takes
  // long enough for the writer to change the page during it, so there are
  // as many readings as fit in the deadline, one at the least.
  ASSERT_EQ(result.warnings.size(), 1u);
  const std::string said = page().string() +
                           " was changed by another program while it was read, so it was read "
                           "again from the start";
  const std::string& warning = result.warnings[0];
  EXPECT_TRUE(warning.starts_with(said)) << warning;
  if (warning.size() > said.size()) {
    EXPECT_TRUE(warning.substr(said.size()).starts_with(" (")) << warning;
    EXPECT_TRUE(warning.ends_with(" times)")) << warning;
    EXPECT_GE(std::atoi(warning.c_str() + said.size() + 2), 2) << warning;
  }
}

// Stands in for fsync: the call is made, and then another program appends
// to the page, so every reading is followed by a change that the last
// check sees, whatever the machine's load.
std::filesystem::path gAppendedPage;
int (*gRealFsync)(int) = nullptr;
int fsyncThenAppend(int fd) {
  const int result = gRealFsync(fd);
  std::ofstream(gAppendedPage, std::ios::binary | std::ios::app) << "x";
  return result;
}

// While it lives, the library's fsync is fsyncThenAppend.
struct AppendAfterEverySync {
  explicit AppendAfterEverySync(const std::filesystem::path& page) {
    gAppendedPage = page;
    gRealFsync = sys().fsync;
    sys().fsync = fsyncThenAppend;
  }
  ~AppendAfterEverySync() { sys().fsync = gRealFsync; }
  AppendAfterEverySync(const AppendAfterEverySync&) = delete;
  AppendAfterEverySync& operator=(const AppendAfterEverySync&) = delete;
};

// A page changed after every reading: the run reads it a second time at
// once, then after pauses growing from 1 ms to 100 ms, rather than back to
// back until its deadline, which would be over a hundred readings in a
// second.
TEST_F(ConcurrentChange, APageThatKeepsChangingIsReadAgainAfterLongerPauses) {
  writeFile(page(), bigPage(64 << 10));
  RewriteSettings settings;
  settings.pagePath = page().string();
  settings.replacement.lockTimeout = 1000ms;
  RewriteResult result;
  {
    const AppendAfterEverySync changes(page());
    std::FILE* console = std::fopen("/dev/null", "w");
    result = rewritePage(entryFor(plainArgs()), settings, console);
    std::fclose(console);
  }
  ASSERT_EQ(result.status.code(), Status::Code::failed) << result.status.message();
  ASSERT_EQ(result.warnings.size(), 1u);
  const std::string& warning = result.warnings[0];
  const std::size_t count = warning.rfind(" (");
  ASSERT_NE(count, std::string::npos) << warning;
  const int readings = std::atoi(warning.c_str() + count + 2);
  // The pauses alone fill a second by the seventeenth reading.
  EXPECT_GE(readings, 2) << warning;
  EXPECT_LE(readings, 25) << warning;
}

#if ADDCURSOR_LINUX_CALLS
// Stands in for renameat2: right after the first swap of the page with
// the new page, another program takes from the old page, now under the
// scratch file's held name, its reading by others (so the names are
// swapped back), and appends to the new page, now at the page's name.
std::filesystem::path gSwapFolder;
std::string gHeldAtTheSwap;
int (*gRealRenameat2)(int, const char*, int, const char*, unsigned) = nullptr;
int renameat2ThenChange(int fromFolder, const char* from, int toFolder, const char* to,
                        unsigned flags) {
  const int result = gRealRenameat2(fromFolder, from, toFolder, to, flags);
  if (result != 0 || (flags & RENAME_EXCHANGE) == 0 || !gHeldAtTheSwap.empty()) return result;
  for (const std::string& name : listFolder(gSwapFolder)) {
    if (name != "cursor.hta") gHeldAtTheSwap = name;
  }
  std::filesystem::permissions(
      gSwapFolder / gHeldAtTheSwap,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ofstream(gSwapFolder / "cursor.hta", std::ios::binary | std::ios::app) << kAppended;
  return result;
}
#endif

// Two changes in the instant after the swap: the old page re-permitted
// (so the names are swapped back) and the new page, then at the page's
// name, appended to. The run keeps what was appended under its held name
// and says so; the pass that follows finds that very file beside the page,
// which it must not name again as a file that a stopped run left.
TEST_F(ConcurrentChange, AFileKeptByTheRunIsNamedOnceAsWhatItIs) {
#if ADDCURSOR_LINUX_CALLS
  const std::string old = "<ul>\n" + kMarkerText + "\n<li>old</li>\n</ul>\n";
  writeFile(page(), old);
  std::filesystem::permissions(
      page(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  RewriteSettings settings;
  settings.pagePath = page().string();
  gSwapFolder = folder.path();
  gHeldAtTheSwap.clear();
  gRealRenameat2 = sys().renameat2;
  sys().renameat2 = renameat2ThenChange;
  std::FILE* console = std::fopen("/dev/null", "w");
  const RewriteResult result = rewritePage(entryFor(plainArgs()), settings, console);
  std::fclose(console);
  sys().renameat2 = gRealRenameat2;
  ASSERT_TRUE(result.status.ok()) << result.status.message();
  ASSERT_FALSE(gHeldAtTheSwap.empty()) << "the page was never swapped";
  EXPECT_EQ(readFile(page()), withPlainEntry(old));
  EXPECT_EQ(readFile(folder / gHeldAtTheSwap), withPlainEntry(old) + kAppended);
  std::string said;
  for (const std::string& warning : result.warnings) said += warning + "\n";
  EXPECT_EQ(countOccurrences(said, gHeldAtTheSwap), 1u) << said;
  EXPECT_NE(said.find("what was written is kept as"), std::string::npos) << said;
  EXPECT_EQ(said.find("was left by a run that stopped"), std::string::npos) << said;
#else
  GTEST_SKIP() << "the plain POSIX build cannot swap two names";
#endif
}

}  // namespace

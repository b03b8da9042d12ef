// Crashes and signals: a run killed or interrupted at any moment leaves
// the old page or the new one and no scratch file, ends as the signal
// would have it, and a run that has replaced the page ends with its own
// status; signals that report errors (SIGPIPE, SIGXFSZ) fail the run
// instead of killing it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/renamed_posix.h"
#include "support/run_tool.h"

namespace {

using namespace std::chrono_literals;

class BigPage : public BigPageFixture {};

class CrashSignal : public PageFolder {};

// Each pass kills a fresh run after a longer delay, so the kills fall at different points of the
// run. The page must then equal one of two exact byte strings. A following run must exit 0 and
// leave only the page, so a killed run never blocks or outlives the next one.
TEST_F(BigPage, AKilledRunLeavesTheOldOrTheNewPageAndBlocksNobody) {
  const auto args = plainArgs("Killed");
  const std::string newPage = withEveryMarkerReplaced(oldPage(), entryFor(args));
  int sawOld = 0;
  int sawNew = 0;
  int killedMidway = 0;  // a scratch file was left: the kill landed during the pass
  // The eight delays run from 0 to 800 ms. The check after the loop needs at least one of these
  // kills to leave a scratch file; otherwise no kill landed during the pass at all.
  for (const auto delay : {0ms, 2ms, 10ms, 40ms, 100ms, 200ms, 400ms, 800ms}) {
    // The page is reset on every pass, since the "Next" run of the previous pass changed it.
    writeFile(page(), oldPage());
    {
      ToolProcess run(folder.path(), args);
      std::this_thread::sleep_for(delay);
      run.sendSignal(SIGKILL);
      run.wait();
    }
    const std::string content = readFile(page());
    const bool isOld = content == oldPage();
    const bool isNew = content == newPage;
    EXPECT_TRUE(isOld || isNew) << "killed after " << delay.count() << " ms: a broken page of "
                                << content.size() << " bytes";
    sawOld += isOld;
    sawNew += isNew;
    // This is counted before the "Next" run below, because that run sweeps the leftover; counted
    // afterwards it would always be zero.
    killedMidway += scratchFileIn(folder.path()).has_value();

    // The next run goes ahead at once and sweeps what the killed one left.
    const ToolRun next = runTool(folder.path(), plainArgs("Next"));
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    // Only cursor.hta may remain, so the "Next" run must have removed any scratch file left by the
    // kill.
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  }
  // Old and new outcomes depend on timing and are only printed; only the midway count is asserted.
  std::cout << "killed runs that left the old page: " << sawOld << ", the new page: " << sawNew
            << ", a scratch file: " << killedMidway << "\n";
  EXPECT_GT(killedMidway, 0) << "no kill landed while the scratch file existed";
}

// The signal is sent only after the page has been replaced. By then the run has made its change,
// so it must finish with status 0 rather than be ended by the signal. It tries five times because
// the signal can land anywhere after the rename.
TEST_F(BigPage, AnInterruptRightAfterTheRenameDoesNotHideTheSuccess) {
  const std::string newPage = withPlainEntry(oldPage());
  for (int attempt = 0; attempt < 5; ++attempt) {
    writeFile(page(), oldPage());
    ToolProcess run(folder.path(), plainArgs());
    // The inode is read before the run can rename, so a different inode later marks the
    // replacement.
    ASSERT_TRUE(awaitReplacement(page(), inodeOf(page())));
    run.sendSignal(SIGINT);
    const ToolRun result = run.wait();
    // A signal of 0 means the run ended by exit, not by the signal.
    EXPECT_EQ(result.signal, 0) << "attempt " << attempt;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(readFile(page()) == newPage);
  }
}

// For each signal, up to five runs are tried until one is caught with its scratch file present and
// ends by that very signal.
TEST_F(BigPage, InterruptsRemoveTheScratchFileAndEndTheRunBySignal) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    writeFile(page(), oldPage());
    bool interruptedMidway = false;
    for (int attempt = 0; attempt < 5 && !interruptedMidway; ++attempt) {
      ToolProcess run(folder.path(), plainArgs());
      const auto scratch = awaitScratchFile(folder.path());
      if (!scratch) {  // the run was over before we looked; try again
        run.wait();
        writeFile(page(), oldPage());
        continue;
      }
      // The stat comes before the signal, because the interrupted run removes the scratch file on
      // its way out. The file may also be gone already, hence scratchExists.
      struct stat info {};
      const bool scratchExists = stat((folder / *scratch).c_str(), &info) == 0;
      run.sendSignal(signalNumber);
      const ToolRun result = run.wait();
      if (result.signal != signalNumber) {
        writeFile(page(), oldPage());  // finished first; try again
        continue;
      }
      interruptedMidway = true;
      if (scratchExists) {
        // Masking with 0777 drops the file type bits and compares only the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "the scratch file is readable by others";
      }
      EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"}) << signalNumber;
      // The run died before its rename, so the old page must still be in place.
      EXPECT_TRUE(readFile(page()) == oldPage()) << "the page changed";
    }
    EXPECT_TRUE(interruptedMidway) << "never caught a run midway for signal " << signalNumber;
  }
}

// A SIGINT disposition of SIG_IGN survives exec. The tool must leave it ignored, so the signal has
// no effect and the run completes with the new page.
TEST_F(BigPage, AnInterruptInheritedAsIgnoredStaysIgnored) {
  writeFile(page(), oldPage());
  RunOptions options;
  options.inChild = [] { signal(SIGINT, SIG_IGN); };
  ToolProcess run(folder.path(), plainArgs(), options);
  ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
  run.sendSignal(SIGINT);
  const ToolRun result = run.wait();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(readFile(page()) == withPlainEntry(oldPage()));
}

TEST_F(CrashSignal, AClosedPipeOnStandardOutputFailsTheRunBeforeTheRename) {
  // Far more report than a pipe holds, so the reader is gone before the end.
  std::string manyMarkers;
  for (int i = 0; i < 5000; ++i) manyMarkers += kMarkerText + "\n";
  const std::string newPage = withPlainEntry(manyMarkers);
  RunOptions options;
  options.program = "/bin/bash";
  const std::vector<std::string> args = intoReaderThatLeaves(plainArgs());
  int brokenPipes = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    writeFile(page(), manyMarkers);
    const ToolRun result = runTool(folder.path(), args, options);
    // Status 1 is a run that met the closed pipe; status 0 is a run whose report fit before the
    // reader left. The check after the loop needs at least one broken pipe in five runs.
    brokenPipes += result.exitStatus == 1;
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus;
    // Only a run with status 0 may have renamed; a failed run must leave the marker page as it
    // was.
    EXPECT_TRUE(readFile(page()) == (result.exitStatus == 0 ? newPage : manyMarkers))
        << "status " << result.exitStatus;
  }
  EXPECT_GT(brokenPipes, 0);
}

TEST_F(CrashSignal, FileSizeLimitIsAnErrorAndLeavesThePage) {
  // A page of 1 << 20 is requested, that is 1048576, far above the 64 << 10 = 65536 byte limit set
  // below.
  const std::string content = bigPage(1 << 20);
  // With SIG_IGN the write itself fails with EFBIG. With SIG_DFL the tool must still not be killed
  // by SIGXFSZ.
  for (const bool ignoreSignal : {true, false}) {
    writeFile(page(), content);
    RunOptions options;
    options.inChild = [ignoreSignal] {
      signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
      const rlimit limit{64 << 10, 64 << 10};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
    const ToolRun result = runTool(folder.path(), plainArgs(), options);
    EXPECT_EQ(result.signal, 0) << "killed by SIGXFSZ";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot write "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(": File too large"), std::string::npos) << result.err;
    EXPECT_TRUE(readFile(page()) == content);
    // The failed run must also remove its partly written scratch file.
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  }
}

}  // namespace

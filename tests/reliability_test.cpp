// What must hold whatever happens to a run: concurrent runs, crashes,
// interrupts, full disks, odd pages and missing rights.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "page/page_replacement.h"
#include "page/rewrite_page.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/run_tool.h"

namespace {

using namespace std::chrono_literals;

// Checks that the addcursor tool keeps the page whole through crashes, signals, concurrent runs,
// resource limits, odd page types and missing rights, mostly by starting it as a child process in
// a fresh temporary folder and then comparing the page's bytes and the folder's listing with what
// is expected. Expected pages come from withEntry, which puts entryFor's text where the marker
// was. awaitScratchFile and awaitReplacement poll the folder or the page's inode so that a signal
// or a competing write lands at a chosen stage of the run. BigPage builds one 200 MiB page per
// suite so that runs last long enough to be caught midway. A few cases call PageReplacement::open
// and rewritePage directly, and several run the tool under strace to delay its system calls or to
// check their order.
const std::string kMarker = "<!--new-->";
const std::string kScratchPrefix = ".cursor.hta.addcursor-";

// Replaces only the first marker. The page must hold one: with none, find gives npos and replace
// throws std::out_of_range.
std::string withEntry(const std::string& page, const std::vector<std::string>& args) {
  std::string result = page;
  const std::size_t at = result.find(kMarker);
  return result.replace(at, kMarker.size(), entryFor(args));
}

// A page of at least the given size, of ordinary lines with one marker
// near the start.
std::string bigPage(std::size_t bytes) {
  // Each block is 1000 lines and 44890 bytes long. The marker follows the first block, so it sits
  // near the start however big the page grows.
  std::string block;
  for (int line = 0; line < 1000; ++line) {
    block += "<div><a href=\"#\">cursor number " + std::to_string(line) + "</a></div>\n";
  }
  std::string page = block + kMarker + "\n";
  // Reserving the target size plus one block up front means the appends below never reallocate.
  // The page can overshoot the target by almost a block: bigPage(1 << 20) begins at 44901 bytes
  // and stops at 1077371 after 23 more blocks.
  page.reserve(bytes + block.size());
  while (page.size() < bytes) {
    page += block;
  }
  return page;
}

// Takes the first name with this page's prefix, in listFolder's sorted order. Names such as
// ".other.hta.addcursor-…" or "cursor.hta.addcursor-…" without the leading dot do not match.
std::optional<std::string> scratchFileIn(const std::filesystem::path& folder) {
  for (const std::string& name : listFolder(folder)) {
    if (name.starts_with(kScratchPrefix)) return name;
  }
  return std::nullopt;
}

// Waits until the run has created its scratch file, or gives up.
std::optional<std::string> awaitScratchFile(const std::filesystem::path& folder) {
  // Polls every 100 µs for up to 20 s. A scratch file that comes and goes between two polls is
  // never seen.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto name = scratchFileIn(folder)) return name;
    std::this_thread::sleep_for(100us);
  }
  return std::nullopt;
}

bool isRoot() {
  return geteuid() == 0;
}

// Each test gets its own TempDir, so files never leak from one test into the next.
class Reliability : public ::testing::Test {
 protected:
  std::filesystem::path page() const { return folder / "cursor.hta"; }
  TempDir folder;
};

class BigPage : public Reliability {
 protected:
  // 200 << 20 is 200 MiB. It is built once per suite and shared through a static pointer, so each
  // test must write it back to the page before every run.
  static void SetUpTestSuite() { oldPage_ = new std::string(bigPage(200u << 20)); }
  static void TearDownTestSuite() { delete oldPage_; }
  static const std::string& oldPage() { return *oldPage_; }

 private:
  static std::string* oldPage_;
};
std::string* BigPage::oldPage_ = nullptr;

TEST_F(BigPage, AKilledRunLeavesTheOldOrTheNewPageAndBlocksNobody) {
  const auto args = plainArgs("Killed");
  const std::string newPage = withEntry(oldPage(), args);
  int sawOld = 0;
  int sawNew = 0;
  // SIGKILL cannot be caught, so a scratch file still present after the kill means the run was in
  // the middle of its pass.
  int killedMidway = 0;  // a scratch file was left: the kill landed during the pass
  for (const auto delay : {0ms, 2ms, 10ms, 40ms, 100ms, 200ms, 400ms, 800ms}) {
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
    // Checked before the next run, because that run sweeps the leftover away.
    killedMidway += scratchFileIn(folder.path()).has_value();

    // The next run goes ahead at once and sweeps what the killed one left.
    const ToolRun next = runTool(folder.path(), plainArgs("Next"));
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    // Only cursor.hta may remain, which shows the next run removed the killed run's scratch file.
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  }
  std::cout << "killed runs that left the old page: " << sawOld << ", the new page: " << sawNew
            << ", a scratch file: " << killedMidway << "\n";
  EXPECT_GT(killedMidway, 0) << "no kill landed while the scratch file existed";
}

// Waits until the page is no longer the file it was: the run has renamed.
bool awaitReplacement(const std::filesystem::path& page, ino_t before) {
  // Spins without sleeping so it catches the rename as soon as it happens. A failed stat, for
  // example while the name is briefly missing, just keeps the loop going until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  struct stat info {};
  while (std::chrono::steady_clock::now() < deadline) {
    if (stat(page.c_str(), &info) == 0 && info.st_ino != before) return true;
  }
  return false;
}

ino_t inodeOf(const std::filesystem::path& file) {
  struct stat info {};
  // If stat fails, the zeroed struct makes the result 0.
  stat(file.c_str(), &info);
  return info.st_ino;
}

TEST_F(BigPage, AnInterruptRightAfterTheRenameDoesNotHideTheSuccess) {
  const std::string newPage = withEntry(oldPage(), plainArgs());
  for (int attempt = 0; attempt < 5; ++attempt) {
    writeFile(page(), oldPage());
    ToolProcess run(folder.path(), plainArgs());
    // The old inode is read only after the run has started; with a 200 MiB page the rename comes
    // long after that. The SIGINT follows at once, so the test checks that an interrupt arriving
    // after the rename still ends the run with status 0 and the new page.
    ASSERT_TRUE(awaitReplacement(page(), inodeOf(page())));
    run.sendSignal(SIGINT);
    const ToolRun result = run.wait();
    EXPECT_EQ(result.signal, 0) << "attempt " << attempt;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(readFile(page()) == newPage);
  }
}

TEST_F(BigPage, APageChangedByAnotherProgramDuringTheReadIsReadAgain) {
  const std::string appended = "<p>written by another program</p>\n";
  bool caughtMidway = false;
  // Up to three attempts, stopping once the run reports that it read the page again. In every
  // attempt the result must include the appended text, so the write is never lost.
  for (int attempt = 0; attempt < 3 && !caughtMidway; ++attempt) {
    writeFile(page(), oldPage());
    ToolProcess run(folder.path(), plainArgs());
    // The page is appended to only after the scratch file exists, which means the run is already
    // reading or writing.
    ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
    std::ofstream(page(), std::ios::binary | std::ios::app) << appended;
    const ToolRun result = run.wait();
    caughtMidway = result.err.find(
                       "was changed by another program while it was read, so it "
                       "was read again from the start") != std::string::npos;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(readFile(page()) == withEntry(oldPage() + appended, plainArgs()));
  }
  EXPECT_TRUE(caughtMidway) << "the run always ended before the page changed";
}

TEST_F(Reliability, AClosedPipeOnStandardOutputFailsTheRunBeforeTheRename) {
  // Far more report than a pipe holds, so the reader is gone before the end.
  std::string manyMarkers;
  // 5000 markers produce far more report than a pipe buffer holds, so the run is still writing
  // when head has already exited.
  for (int i = 0; i < 5000; ++i) manyMarkers += kMarker + "\n";
  std::string newPage = manyMarkers;
  for (std::size_t at = 0; (at = newPage.find(kMarker, at)) != std::string::npos;) {
    newPage.replace(at, kMarker.size(), entryFor(plainArgs()));
    // Moves past each inserted entry so the next search starts after it.
    at += entryFor(plainArgs()).size();
  }
  RunOptions options;
  options.program = "/bin/bash";
  std::vector<std::string> args = {
      "-c", "\"$0\" \"$@\" | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}", ADDCURSOR_EXE};
  for (const auto& field : plainArgs()) args.push_back(field);
  int brokenPipes = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    writeFile(page(), manyMarkers);
    const ToolRun result = runTool(folder.path(), args, options);
    brokenPipes += result.exitStatus == 1;
    // Status 1 must leave the old page and status 0 the fully rewritten one; any other status
    // fails. At least one of the five attempts has to hit the broken pipe.
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus;
    EXPECT_TRUE(readFile(page()) == (result.exitStatus == 0 ? newPage : manyMarkers))
        << "status " << result.exitStatus;
  }
  EXPECT_GT(brokenPipes, 0);
}

TEST_F(BigPage, InterruptsRemoveTheScratchFileAndEndTheRunBySignal) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    writeFile(page(), oldPage());
    // Each signal gets up to five attempts, until a run actually ends by that signal.
    bool interruptedMidway = false;
    for (int attempt = 0; attempt < 5 && !interruptedMidway; ++attempt) {
      ToolProcess run(folder.path(), plainArgs());
      const auto scratch = awaitScratchFile(folder.path());
      if (!scratch) {  // the run was over before we looked; try again
        run.wait();
        writeFile(page(), oldPage());
        continue;
      }
      struct stat info {};
      // The scratch file's mode is recorded before the signal, while the file still exists, so its
      // permissions can be checked after the run has removed it.
      const bool scratchExists = stat((folder / *scratch).c_str(), &info) == 0;
      run.sendSignal(signalNumber);
      const ToolRun result = run.wait();
      if (result.signal != signalNumber) {
        writeFile(page(), oldPage());  // finished first; try again
        continue;
      }
      interruptedMidway = true;
      if (scratchExists) {
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "the scratch file is readable by others";
      }
      EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"}) << signalNumber;
      EXPECT_TRUE(readFile(page()) == oldPage()) << "the page changed";
    }
    EXPECT_TRUE(interruptedMidway) << "never caught a run midway for signal " << signalNumber;
  }
}

TEST_F(BigPage, AnInterruptInheritedAsIgnoredStaysIgnored) {
  writeFile(page(), oldPage());
  RunOptions options;
  // The child starts with SIGINT ignored, and the run must not reset it: the signal sent below has
  // to leave the run free to finish with status 0.
  options.inChild = [] { signal(SIGINT, SIG_IGN); };
  ToolProcess run(folder.path(), plainArgs(), options);
  ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
  run.sendSignal(SIGINT);
  const ToolRun result = run.wait();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(readFile(page()) == withEntry(oldPage(), plainArgs()));
}

TEST_F(Reliability, LeftoverScratchFilesOfThePageAreSwept) {
  // The page is only the marker, so a successful run leaves exactly the entry.
  writeFile(page(), kMarker);
  // Only this exact prefix is swept. Another page's scratch name and a name lacking the leading
  // dot must both survive.
  writeFile(folder / (kScratchPrefix + "012345678900"), "left by a killed run");
  writeFile(folder / ".other.hta.addcursor-Ab12Cd", "another page's");
  writeFile(folder / "cursor.hta.addcursor-Ab12Cd", "not ours");
  EXPECT_EQ(runTool(folder.path(), plainArgs()).exitStatus, 0);
  EXPECT_EQ(listFolder(folder.path()),
            (std::set<std::string>{"cursor.hta", ".other.hta.addcursor-Ab12Cd",
                                   "cursor.hta.addcursor-Ab12Cd"}));
}

TEST_F(Reliability, FileSizeLimitIsAnErrorAndLeavesThePage) {
  const std::string content = bigPage(1 << 20);
  // Tried once with SIGXFSZ ignored and once with its default action. Either way the run must
  // report EFBIG as an error and must not die by the signal.
  for (const bool ignoreSignal : {true, false}) {
    writeFile(page(), content);
    RunOptions options;
    options.inChild = [ignoreSignal] {
      signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
      // 64 << 10 is a 64 KiB soft and hard limit, far below the 1 MiB page, so writing the scratch
      // file fails partway.
      const rlimit limit{64 << 10, 64 << 10};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
    const ToolRun result = runTool(folder.path(), plainArgs(), options);
    EXPECT_EQ(result.signal, 0) << "killed by SIGXFSZ";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot write "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(": File too large"), std::string::npos) << result.err;
    EXPECT_TRUE(readFile(page()) == content);
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  }
}

TEST_F(Reliability, UnwritableFolderIsAnErrorAndLeavesThePage) {
  if (!isRoot()) GTEST_SKIP() << "needs root to run the tool as another user";
  // The unprivileged user runs its own copy of the tool.
  TempDir programFolder;
  const auto program = programFolder / "addcursor";
  std::filesystem::copy_file(ADDCURSOR_EXE, program);
  chmod(programFolder.path().c_str(), 0755);
  chmod(folder.path().c_str(), 0755);
  writeFile(page(), kMarker);
  // The page itself is writable by anyone, so the failure can only come from the folder, which is
  // root's and mode 0755.
  chmod(page().c_str(), 0666);

  RunOptions options;
  options.program = program.string();
  options.inChild = [] {
    const gid_t nobody = 65534;
    // The order matters: once setuid to nobody succeeds, setgroups and setgid would be refused.
    // Exit 125 marks a failed setup instead of a tool failure.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(125);
  };
  const ToolRun result = runTool(folder.path(), plainArgs(), options);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  // The message names the folder by its canonical path, so the expectation resolves the TempDir
  // the same way.
  EXPECT_EQ(result.err, "\naddcursor: cannot create a scratch file in " +
                            std::filesystem::canonical(folder.path()).string() +
                            ": Permission denied\n");
  EXPECT_EQ(readFile(page()), kMarker);
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(Reliability, PagesThatAreNotRegularFilesAreRefused) {
  const std::function<void()> makers[] = {
      [&] { std::filesystem::create_directory(page()); },
      [&] { mkfifo(page().c_str(), 0644); },
      [&] { std::filesystem::create_symlink("/dev/null", page()); },
  };
  for (const auto& make : makers) {
    make();
    const ToolRun result = runTool(folder.path(), plainArgs());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "cur name:Arrow\n\nCould not open file");
    EXPECT_EQ(result.err, "\naddcursor: cannot open cursor.hta: it is not a regular file\n");
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
    std::filesystem::remove(page());
  }
}

TEST_F(Reliability, ASymlinkedPageUpdatesItsTargetAndStaysALink) {
  std::filesystem::create_directory(folder / "real");
  writeFile(folder / "real" / "gallery.hta", kMarker);
  // The link is relative, and it must still read the same after the run. The page is rewritten
  // through it, in real/, and no scratch file may be left there.
  std::filesystem::create_symlink("real/gallery.hta", page());
  const ToolRun result = runTool(folder.path(), plainArgs());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(page()));
  EXPECT_EQ(std::filesystem::read_symlink(page()), "real/gallery.hta");
  EXPECT_EQ(readFile(folder / "real" / "gallery.hta"), entryFor(plainArgs()));
  EXPECT_EQ(listFolder(folder / "real"), std::set<std::string>{"gallery.hta"});
}

TEST_F(Reliability, ThePageKeepsItsPermissionsOwnerAndGroup) {
  writeFile(page(), kMarker);
  chmod(page().c_str(), 0640);
  // Only root can give away a file, so root uses arbitrary ids. Otherwise the test uses its own
  // ids, and chown just confirms that they stay.
  const uid_t owner = isRoot() ? 1234 : geteuid();
  const gid_t group = isRoot() ? 5678 : getegid();
  ASSERT_EQ(chown(page().c_str(), owner, group), 0);
  ASSERT_EQ(runTool(folder.path(), plainArgs()).exitStatus, 0);
  struct stat info {};
  ASSERT_EQ(stat(page().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(readFile(page()), entryFor(plainArgs()));
}

TEST_F(Reliability, TheNewPageIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  writeFile(page(), kMarker);
  const auto log = folder / "trace.log";
  RunOptions options;
  options.program = "/usr/bin/strace";
  // Only opens, syncs and renames are traced, which is all the log parsing below needs.
  const std::vector<std::string> args = underStrace(
      {"-f", "-o", log.string(), "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2"},
      plainArgs());
  const ToolRun result = runTool(folder.path(), args, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  std::ifstream trace(log);
  std::vector<std::string> events;
  // Descriptor numbers are reused, so each open overwrites the entry. A sync on a descriptor never
  // seen opening gets an empty kind, "sync ", and so fails the comparison.
  std::map<std::string, std::string> openFiles;  // descriptor -> what it is
  // The order of the checks matters: the generic open pattern matches every openat, so the scratch
  // and folder patterns are tried first.
  const std::regex openScratch(
      R"(openat\(.*["/]\.cursor\.hta\.addcursor-\w+", .*O_CREAT.*\)\s+=\s+(\d+))");
  const std::regex openFolder(R"(openat\(.*O_DIRECTORY.*\)\s+=\s+(\d+))");
  const std::regex open(R"(openat\(.*\)\s+=\s+(\d+))");
  // Only syncs that succeeded count.
  const std::regex sync(R"((?:fsync|fdatasync)\((\d+)\)\s+=\s+0)");
  const std::regex rename(R"(rename\w*\(.*addcursor-.*cursor\.hta.*\)\s+=\s+0)");
  for (std::string line; std::getline(trace, line);) {
    std::smatch match;
    if (std::regex_search(line, match, openScratch)) {
      openFiles[match[1]] = "scratch";
    } else if (std::regex_search(line, match, openFolder)) {
      openFiles[match[1]] = "folder";
    } else if (std::regex_search(line, match, open)) {
      openFiles[match[1]] = "other";
    } else if (std::regex_search(line, match, sync)) {
      events.push_back("sync " + openFiles[match[1]]);
    } else if (std::regex_search(line, match, rename)) {
      events.push_back("rename");
    }
  }
  // Exactly these three events in this order. Any extra sync or rename, or one out of place, fails
  // the test.
  EXPECT_EQ(events, (std::vector<std::string>{"sync scratch", "rename", "sync folder"}));
}

TEST_F(Reliability, ARunThatCannotGetTheLockGivesUp) {
  writeFile(page(), kMarker);
  const int holder = open(page().c_str(), O_RDONLY);
  // flock locks belong to the open file description, so PageReplacement's own open of the page
  // conflicts with this lock even inside the same process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const Expected<PageReplacement> replacement =
      PageReplacement::open(page().string(), ReplacementSettings{200ms});
  // Closed before the assertions, so the lock is released on every path.
  close(holder);
  ASSERT_FALSE(replacement.ok());
  EXPECT_EQ(replacement.status().code(), Status::Code::failed);
  EXPECT_EQ(replacement.status().message(),
            "cannot lock " + page().string() +
                ": another run kept it locked for too long; try again later");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(Reliability, APageThatKeepsChangingFailsAtTheDeadline) {
  writeFile(page(), bigPage(16 << 20));
  std::atomic<bool> done = false;
  // Appends one byte every millisecond, so every read of the 16 MiB page finds it changed.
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
  // Sends rewritePage's console output to /dev/null, keeping it out of the test log.
  std::FILE* console = std::fopen("/dev/null", "w");
  const RewriteResult result = rewritePage(entryFor(plainArgs()), settings, console);
  std::fclose(console);
  // The writer stops only after rewritePage returns. This keeps the page changing throughout the
  // 300 ms setting, and rewritePage is expected to fail with the page free of the entry and no
  // scratch file left.
  done = true;
  writer.join();
  EXPECT_EQ(result.outcome, RewriteResult::Outcome::failed);
  EXPECT_EQ(result.message, page().string() +
                                " was changed by another program while it was read and kept "
                                "changing; try again later");
  EXPECT_EQ(countOccurrences(readFile(page()), entryFor(plainArgs())), 0u);
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

// The state of a process that is not our child: 'Z' once it has ended.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? 'Z' : text[end + 2];
}

TEST_F(Reliability, ARunStartedBetweenTheRenameAndTheFolderSyncWaits) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  writeFile(page(), kMarker);
  // The first run's folder sync (its second fsync) takes two seconds.
  RunOptions options;
  options.program = "/usr/bin/strace";
  // The second fsync is delayed by 2 s as it enters, holding the first run after its rename.
  const std::vector<std::string> args =
      underStrace({"-qq", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=2000000:when=2"},
                  plainArgs("First"));
  ToolProcess first(folder.path(), args, options);
  ASSERT_TRUE(awaitReplacement(page(), inodeOf(page())));
  // strace is our child and the traced tool is its child, found through the children file in
  // /proc.
  std::ifstream children("/proc/" + std::to_string(first.pid()) + "/task/" +
                         std::to_string(first.pid()) + "/children");
  pid_t tool = 0;
  ASSERT_TRUE(children >> tool) << "cannot find the traced run";
  ASSERT_NE(processState(tool), 'Z') << "the first run ended before the second started";

  const ToolRun second = runTool(folder.path(), plainArgs("Second"));
  // If the second run returns while the first is still alive, it did not wait for it.
  EXPECT_EQ(processState(tool), 'Z') << "the second run did not wait for the first";
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(first.wait().exitStatus, 0);
  const std::string secondEntry = entryFor(plainArgs("Second"));
  EXPECT_TRUE(readFile(page()).ends_with(secondEntry));
}

TEST_F(Reliability, AFolderDeeperThanPathMaxWorks) {
  // Made and entered one short step at a time, as no path can name it.
  const std::string step(200, 'd');
  constexpr int kDepth = 25;
  // 25 levels of 200 characters plus a slash come to 5025 bytes, more than PATH_MAX, so no single
  // path reaches the page.
  static_assert(kDepth * 201 > PATH_MAX);
  RunOptions options;
  // The child builds the tree and the page relative to its working directory, so the tool starts
  // in the deepest folder. Exit 125 marks a failed setup.
  options.inChild = [step] {
    for (int level = 0; level < kDepth; ++level) {
      if (mkdir(step.c_str(), 0755) != 0 || chdir(step.c_str()) != 0) _exit(125);
    }
    const int fd = open("cursor.hta", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 ||
        write(fd, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) {
      _exit(125);
    }
    close(fd);
  };
  const ToolRun result = runTool(folder.path(), plainArgs(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;

  int fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  // Each level is opened relative to the one above, and the parent's descriptor is closed once the
  // child level is open.
  for (int level = 0; level < kDepth; ++level) {
    const int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  const int pageFd = openat(fd, "cursor.hta", O_RDONLY);
  std::string content(4096, '\0');
  content.resize(
      static_cast<std::size_t>(std::max<ssize_t>(read(pageFd, content.data(), 4096), 0)));
  close(pageFd);
  close(fd);
  EXPECT_EQ(content, entryFor(plainArgs()));
  // GNU rm walks the tree by descriptor; std::filesystem would hit PATH_MAX.
  EXPECT_EQ(std::system(("rm -rf " + (folder / step).string()).c_str()), 0);
}

}  // namespace

namespace {

TEST_F(Reliability, APageChangedAfterTheReadButBeforeTheRenameIsReadAgain) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string oldPage = "<ul>\n" + kMarker + "\n</ul>\n";
  const std::string appended = "<p>written by another program</p>\n";
  writeFile(page(), oldPage);
  // The first sync of the scratch file, after the whole page was read,
  // takes two seconds; the page changes meanwhile.
  RunOptions options;
  options.program = "/usr/bin/strace";
  // The first fsync, on the scratch file after the whole page has been read, is delayed by 2 s.
  // That leaves a window for the append below, which comes 500 ms after the scratch file appears.
  const std::vector<std::string> args = underStrace(
      {"-qq", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=2000000:when=1"}, plainArgs());
  ToolProcess run(folder.path(), args, options);
  ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ofstream(page(), std::ios::binary | std::ios::app) << appended;
  const ToolRun result = run.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("was read again from the start"), std::string::npos) << result.err;
  EXPECT_TRUE(readFile(page()) == withEntry(oldPage + appended, plainArgs()));
}

TEST_F(Reliability, OutputAppendedToThePageItselfIsRefusedBeforeAnythingIsWritten) {
  const std::string oldPage = kMarker + "\n";
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    writeFile(page(), oldPage);
    RunOptions options;
    options.inChild = [stream] {
      // Points standard output or standard error at the page itself, in append mode. Exit 125
      // marks a failed setup.
      const int fd = open("cursor.hta", O_WRONLY | O_APPEND);
      if (fd < 0 || dup2(fd, stream) < 0) _exit(125);
    };
    const ToolRun result = runTool(folder.path(), plainArgs(), options);
    EXPECT_EQ(result.exitStatus, 1) << "stream " << stream;
    // The page must match byte for byte, so not even a line of report may have been appended to
    // it.
    EXPECT_EQ(readFile(page()), oldPage) << "stream " << stream;
  }
}

TEST_F(Reliability, TheSweepSparesWhatNoRunOfThisUserCanHaveLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  writeFile(page(), kMarker);
  // Names of the scratch form, but a folder, a link and another user's file.
  const std::filesystem::path folderLike = folder / ".cursor.hta.addcursor-1f2e3d4c5bb8";
  // The link points at the page itself, and is_symlink checks only the link, so a sweep that
  // followed it would show up.
  const std::filesystem::path linkLike = folder / ".cursor.hta.addcursor-a1b2c3d4e53e";
  const std::filesystem::path othersLike = folder / ".cursor.hta.addcursor-9c0ffee12388";
  std::filesystem::create_directory(folderLike);
  std::filesystem::create_symlink("cursor.hta", linkLike);
  writeFile(othersLike, "someone else's");
  // 65534 is the uid and gid that the earlier test gives to nobody.
  ASSERT_EQ(chown(othersLike.c_str(), 65534, 65534), 0);
  ASSERT_EQ(runTool(folder.path(), plainArgs()).exitStatus, 0);
  EXPECT_TRUE(std::filesystem::is_directory(folderLike));
  EXPECT_TRUE(std::filesystem::is_symlink(linkLike));
  EXPECT_EQ(readFile(othersLike), "someone else's");
}

}  // namespace

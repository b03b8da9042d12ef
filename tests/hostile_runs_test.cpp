// Runs that a hostile or unusual setting makes hard: signals nobody thinks
// of, folders that refuse renames, files in the folder that look like
// leftovers, bits the system will not keep, a change at the very moment of
// the rename. Each must end with a status that tells the truth, the page
// whole and nothing of the user's removed.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "support/another_user_posix.h"
#include "support/file_status_posix.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/platform.h"
#include "support/renamed_posix.h"
#include "support/root_posix.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

using namespace std::chrono_literals;

const std::string kOldPage = "<ul>\n" + kMarkerText + "\n</ul>\n";

// strace ends itself by the signal that ended the tool, or exits with the
// shell's 128 + signal where it cannot.
bool endedBy(const ToolRun& run, int signalNumber) {
  return run.signal == signalNumber || run.exitStatus == 128 + signalNumber;
}

class HostileRuns : public PageFolder {};

// Signals the program has no special reason to expect, each of which ends
// a process by default. The first fsync (the scratch file's) or the second
// (the folder's, after the rename) is held a second, and the signal lands
// meanwhile.
TEST_F(HostileRuns, EverySignalThatEndsTheProcessKeepsTheStatusTrueAndLeavesNothing) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  const struct {
    const char* name;
    int number;
  } signals[] = {{"SIGPWR", SIGPWR},
                 {"SIGIO", SIGIO},
                 {"SIGSTKFLT", SIGSTKFLT},
                 {"SIGRTMIN", SIGRTMIN},
                 {"SIGRTMIN+5", SIGRTMIN + 5},
                 {"SIGRTMAX", SIGRTMAX},
                 {"SIGSYS", SIGSYS}};
  for (const auto& tried : signals) {
    for (const bool afterRename : {false, true}) {
      SCOPED_TRACE(std::string(tried.name) + (afterRename ? " after" : " before") + " the rename");
      writeFile(page(), kOldPage);
      const ino_t oldInode = inodeOf(page());
      const std::string delayed = afterRename ? "2" : "1";
      TracedRun run(folder.path(), injecting("fsync:delay_enter=1000000:when=" + delayed));
      const pid_t tool = run.tool();
      ASSERT_NE(tool, 0);
      if (afterRename) {
        ASSERT_TRUE(awaitReplacement(page(), oldInode));
      } else {
        ASSERT_TRUE(awaitScratchFile(folder.path()).has_value());
        std::this_thread::sleep_for(300ms);  // into the held sync
      }
      ASSERT_EQ(kill(tool, tried.number), 0);
      const ToolRun result = run.wait();
      if (afterRename) {
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(readFile(page()), withPlainEntry(kOldPage));
      } else {
        EXPECT_TRUE(endedBy(result, tried.number))
            << "status " << result.exitStatus << ", signal " << result.signal;
        EXPECT_EQ(readFile(page()), kOldPage);
      }
      EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
    }
  }
}

// A file flag as chattr sets it ("a" append-only, "i" immutable), on a file
// or folder through its descriptor, so that any name works; undone whatever
// the test's end, or the temporary folder could not be removed.
class FileFlag {
 public:
  FileFlag(const std::filesystem::path& file, const std::string& flag)
      : fd_(open(file.c_str(), O_RDONLY | O_CLOEXEC)),
        flag_(flag == "a" ? FS_APPEND_FL : FS_IMMUTABLE_FL) {
    int flags = 0;
    set_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= flag_, ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
  }
  ~FileFlag() {
    int flags = 0;
    if (set_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~flag_;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) close(fd_);
  }
  FileFlag(const FileFlag&) = delete;
  FileFlag& operator=(const FileFlag&) = delete;
  bool set() const { return set_; }

 private:
  int fd_;
  int flag_;
  bool set_ = false;
};

TEST_F(HostileRuns, AFolderOrPageThatRefusesRenamesFailsTheRunBeforeAnythingIsMade) {
  if (!isRoot()) GTEST_SKIP() << "needs root to set a file's flags";
  if (!kReadsFileFlags) GTEST_SKIP() << "this build does not read a file's flags";
  const std::string folderName = std::filesystem::canonical(folder.path()).string();
  const std::string onFolder = "\naddcursor: cannot replace cursor.hta: its folder " + folderName;
  const struct {
    const char* flag;
    bool onPage;
    std::string said;
  } cases[] = {
      {"a", false, onFolder + " is append-only (chattr +a), so no file in it can be replaced\n"},
      {"i", false, onFolder + " is immutable (chattr +i), so no file in it can be replaced\n"},
      {"a", true,
       "\naddcursor: cannot replace cursor.hta: it is append-only (chattr +a), so it cannot be "
       "replaced\n"},
      {"i", true,
       "\naddcursor: cannot replace cursor.hta: it is immutable (chattr +i), so it cannot be "
       "replaced\n"},
  };
  for (const auto& tried : cases) {
    SCOPED_TRACE(std::string("chattr +") + tried.flag + (tried.onPage ? " on the page" : ""));
    writeFile(page(), kOldPage);
    ToolRun result[3];
    {
      const FileFlag flag(tried.onPage ? page() : folder.path(), tried.flag);
      if (!flag.set()) GTEST_SKIP() << "the file system here has no such flags";
      for (ToolRun& each : result) each = runTool(folder.path(), plainArgs());
    }
    for (const ToolRun& each : result) {
      EXPECT_EQ(each.exitStatus, 1);
      EXPECT_EQ(each.err, tried.said);
    }
    EXPECT_EQ(readFile(page()), kOldPage);
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  }
}

// A folder's name comes from whoever made the folder: in a message its
// control characters are shown, never sent to the terminal.
TEST_F(HostileRuns, AFolderNameInAMessageCarriesNoControlCharacterToTheTerminal) {
  if (!isRoot()) GTEST_SKIP() << "needs root to set a folder's flags";
  if (!kReadsFileFlags) GTEST_SKIP() << "this build does not read a folder's flags";
  const std::filesystem::path evil = folder /
                                     "evil\x1b]0;x\x07\xc2\x9b"
                                     "2J";
  std::filesystem::create_directory(evil);
  writeFile(evil / "cursor.hta", kOldPage);
  ToolRun run;
  {
    const FileFlag flag(evil, "i");
    if (!flag.set()) GTEST_SKIP() << "the file system here has no such flags";
    run = runTool(evil, plainArgs());
  }
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "\naddcursor: cannot replace cursor.hta: its folder " +
                         std::filesystem::canonical(folder.path()).string() +
                         "/evil\\x1b]0;x\\x07\\xc2\\x9b2J is immutable (chattr +i), so no file "
                         "in it can be replaced\n");
  EXPECT_EQ(readFile(evil / "cursor.hta"), kOldPage);
}

// Only a file a killed run can have left goes: one of the page's scratch
// name's exact form (ten hexadecimal digits and two that check them),
// regular, of one name, owned by the run's user or, for root, by the
// page's owner. What stays is left exactly as it was.
TEST_F(HostileRuns, TheSweepRemovesOnlyWhatAKilledRunLeft) {
  const uid_t pageOwner = isRoot() ? 1234 : geteuid();
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    bool swept;
    bool needsRoot;
  };
  const auto file = [](uid_t owner) {
    return [owner](const std::filesystem::path& path) {
      writeFile(path, "a user's");
      ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    };
  };
  int liveRunsFile = -1;
  const Case cases[] = {
      {"a word where the random part goes", kScratchPrefix + "backup", file(geteuid()), false,
       false},
      {"a second name of the page", kScratchPrefix + "before",
       [&](const std::filesystem::path& path) { std::filesystem::create_hard_link(page(), path); },
       false, false},
      {"the form with a wrong check", kScratchPrefix + "1f2e3d4c5b00", file(geteuid()), false,
       false},
      {"the form in capitals", kScratchPrefix + "1F2E3D4C5BB8", file(geteuid()), false, false},
      {"the form, of another page", ".other.hta.addcursor-a1b2c3d4e53e", file(geteuid()), false,
       false},
      {"the form, without the leading dot", "cursor.hta.addcursor-a1b2c3d4e53e", file(geteuid()),
       false, false},
      // Its other name keeps what it holds.
      {"the form, with a second name", kScratchPrefix + "9c0ffee12388",
       [&](const std::filesystem::path& path) {
         writeFile(folder / "kept.txt", "a user's");
         std::filesystem::create_hard_link(folder / "kept.txt", path);
       },
       true, false},
      // What a run that stopped in its replacement swapped out: the old
      // page, or another program's version of it.
      {"the held form", kHeldPrefix + "a1b2c3d4e53e", file(geteuid()), false, false},
      // A live run's scratch file: it holds its lock.
      {"the form, locked by a live run", kScratchPrefix + "0f1e2d3c4ba8",
       [&](const std::filesystem::path& path) {
         writeFile(path, "a user's");
         liveRunsFile = open(path.c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(flock(liveRunsFile, LOCK_EX), 0);
       },
       false, false},
      {"the form, a folder", kScratchPrefix + "00000000007b",
       [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }, false,
       false},
      // To a file that would be a leftover itself, were the link followed.
      {"the form, a symbolic link", kScratchPrefix + "1f2e3d4c5bb8",
       [&](const std::filesystem::path& path) {
         writeFile(folder / "linked.txt", "a user's");
         std::filesystem::create_symlink("linked.txt", path);
       },
       false, false},
      {"the form, of another user", kScratchPrefix + "00000000ca45", file(4321), false, true},
      {"a leftover of this user", kScratchPrefix + "a1b2c3d4e53e", file(geteuid()), true, false},
      {"a leftover given the page's owner", kScratchPrefix + "012345678900", file(pageOwner), true,
       true},
  };
  writeFile(page(), kOldPage);
  ASSERT_EQ(chown(page().c_str(), pageOwner, static_cast<gid_t>(-1)), 0);
  std::set<std::string> expected = {"cursor.hta"};
  for (const Case& test : cases) {
    if (test.needsRoot && !isRoot()) continue;
    test.make(folder / test.name);
    if (!test.swept) expected.insert(test.name);
    for (const char* made : {"kept.txt", "linked.txt"}) {
      if (std::filesystem::exists(folder / made)) expected.insert(made);
    }
  }
  // What stays is left as it was.
  const auto describe = [&](const std::string& name) -> std::string {
    const auto path = folder / name;
    switch (std::filesystem::symlink_status(path).type()) {
      case std::filesystem::file_type::regular: return "a file holding " + readFile(path);
      case std::filesystem::file_type::symlink: return "a link to " + read_symlink(path).string();
      case std::filesystem::file_type::directory: return "a folder";
      case std::filesystem::file_type::not_found: return "nothing";
      default: return "another kind of file";
    }
  };
  std::map<std::string, std::string> kept;
  for (const std::string& name : expected) {
    if (name != "cursor.hta") kept[name] = describe(name);
  }
  const ToolRun result = runTool(folder.path(), plainArgs());
  close(liveRunsFile);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(listFolder(folder.path()), expected);
  EXPECT_NE(result.err.find(kHeldPrefix + "a1b2c3d4e53e was left by a run that stopped"),
            std::string::npos)
      << result.err;
  for (const auto& [name, before] : kept) EXPECT_EQ(describe(name), before) << name;
  // The second name keeps the old page: the rename gave the new one to
  // cursor.hta alone.
  EXPECT_EQ(readFile(folder / (kScratchPrefix + "before")), kOldPage);
  EXPECT_EQ(readFile(page()), withPlainEntry(kOldPage));
}

// Only root can have given a scratch file the page's owner; a run of any
// other user that took the owner's files for its own leftovers would delete
// them. The run as nobody cannot give its new page the owner either, so it
// fails after the sweep, with the page as it was.
TEST_F(HostileRuns, TheSweepOfARunAsAnotherUserSparesThePageOwnersFiles) {
  if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
  constexpr uid_t kPageOwner = 1234;
  chmod(folder.path().c_str(), 0777);
  writeFile(page(), kMarkerText);
  chmod(page().c_str(), 0666);
  const std::string ownersFile = kScratchPrefix + "012345678900";
  const std::string ownLeftover = kScratchPrefix + "a1b2c3d4e53e";
  writeFile(folder / ownersFile, "the page owner's");
  writeFile(folder / ownLeftover, "left by a killed run of nobody");
  for (const auto& [name, owner] : {std::pair{std::string("cursor.hta"), kPageOwner},
                                    {ownersFile, kPageOwner},
                                    {ownLeftover, kNobody}}) {
    ASSERT_EQ(chown((folder / name).c_str(), owner, owner), 0) << name;
  }
  const AnotherUser nobody;
  const ToolRun result = runTool(folder.path(), plainArgs(), nobody.options());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(readFile(page()), kMarkerText);
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", ownersFile}));
}

// A page removed while the run waits for another run's lock: the run opens
// the page's name again, which says the page is missing, as for any run
// that finds no page.
TEST_F(HostileRuns, APageRemovedWhileTheRunWaitsForTheLockIsMissing) {
  writeFile(page(), kOldPage);
  const int holder = open(page().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  ToolProcess run(folder.path(), plainArgs());
  std::this_thread::sleep_for(300ms);  // into the wait for the lock
  std::filesystem::remove(page());
  close(holder);
  const ToolRun result = run.wait();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "cur name:Arrow\n\nCould not open file");
  EXPECT_EQ(result.err, "\naddcursor: cannot open cursor.hta: No such file or directory\n");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{});
}

// A user outside the page's group may not set its set-group-ID bit; the
// system drops it without failing the call.
TEST_F(HostileRuns, ASetGroupIdBitTheSystemWouldNotKeepIsAWarning) {
  if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
  const group* adm = getgrnam("adm");
  if (adm == nullptr) GTEST_SKIP() << "no group adm";
  chmod(folder.path().c_str(), 0755);
  const auto gallery = folder / "gallery";
  std::filesystem::create_directory(gallery);
  writeFile(gallery / "cursor.hta", kOldPage);
  for (const auto& [path, mode] : {std::pair{gallery, 02775}, {gallery / "cursor.hta", 02664}}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, adm->gr_gid), 0);
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
  }
  const ToolRun result = runTool(gallery, plainArgs(), AnotherUser().options());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("addcursor: warning: cursor.hta lost its set-group-ID bit: the "
                            "system would not keep it on the new page (mode 2664 became 0664)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(gallery / "cursor.hta"), withPlainEntry(kOldPage));
  EXPECT_EQ(statOf(gallery / "cursor.hta").st_gid, adm->gr_gid);
}

}  // namespace

namespace {

// Another user's link to a file that user does not own: followed by root's
// run, it would have root rewrite a root-only file for that user. The
// link is refused, named with the rule, and nothing changes; one of root's
// own, to the same file, is followed.
TEST(HostileLinks, ALinkOfAnotherUserToAFileThatUserDoesNotOwnIsRefused) {
  if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
  const TempDir place;
  const auto secret = place / "secret.hta";
  writeFile(secret, "<ul>\n" + kMarkerText + "\n</ul>\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const auto folder = place / "nobodys";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  std::filesystem::create_symlink(secret, folder / "cursor.hta");
  ASSERT_EQ(lchown((folder / "cursor.hta").c_str(), kNobody, static_cast<gid_t>(-1)), 0);

  const ToolRun refused = runTool(folder, plainArgs());
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("cannot open cursor.hta: the link cursor.hta belongs to user 65534"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("protected_symlinks"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(secret), "<ul>\n" + kMarkerText + "\n</ul>\n");
  EXPECT_EQ(listFolder(folder), std::set<std::string>{"cursor.hta"});

  ASSERT_EQ(lchown((folder / "cursor.hta").c_str(), 0, static_cast<gid_t>(-1)), 0);
  const ToolRun followed = runTool(folder, plainArgs());
  EXPECT_EQ(followed.exitStatus, 0) << followed.err;
  EXPECT_EQ(readFile(secret), withPlainEntry("<ul>\n" + kMarkerText + "\n</ul>\n"));
}

}  // namespace

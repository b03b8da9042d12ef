// The old file kept as a backup, as GNU's tools name backups: the old file
// itself takes the backup's name (no copy), only once the new one has the
// target's; a run that fails, at any call, leaves the backup as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "replace/backup_name.h"
#include "replace/system_calls.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/system_call_seam.h"

namespace {

const std::string kOld = "the old content\n";

ReplacementSettings backups(BackupSettings::Kind kind, std::string suffix = "~") {
  ReplacementSettings settings;
  settings.backup.kind = kind;
  settings.backup.suffix = std::move(suffix);
  return settings;
}

ino_t inodeOf(const std::filesystem::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

class Backup : public ::testing::Test {
 protected:
  std::filesystem::path target() const { return folder / "target.txt"; }
  void SetUp() override {
    writeFile(target(), kOld);
    chmod(target().c_str(), 0640);
  }
  // Fails each of the calls in turn, the seam otherwise set by seamFor.
  void failEachCall(const std::vector<std::pair<std::string, int>>& calls,
                    const std::function<void(SystemCallSeam&)>& seamFor);
  TempDir folder;
};

// Each kind of name, with the names already beside the target.
TEST_F(Backup, IsNamedAsGnuToolsNameBackups) {
  struct Case {
    const char* what;
    BackupSettings::Kind kind;
    std::vector<std::string> before;
    std::string made;
  };
  const Case cases[] = {
      {"simple", BackupSettings::Kind::simple, {}, "target.txt~"},
      {"simple over an old backup", BackupSettings::Kind::simple, {"target.txt~"}, "target.txt~"},
      {"numbered, the first", BackupSettings::Kind::numbered, {}, "target.txt.~1~"},
      {"numbered, past the highest",
       BackupSettings::Kind::numbered,
       {"target.txt.~1~", "target.txt.~9~", "target.txt.~10~", "target.txt.~x~"},
       "target.txt.~11~"},
      {"existing, none numbered", BackupSettings::Kind::existing, {"target.txt~"}, "target.txt~"},
      {"existing, one numbered",
       BackupSettings::Kind::existing,
       {"target.txt.~2~"},
       "target.txt.~3~"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    for (const std::string& name : listFolder(folder.path()))
      std::filesystem::remove(folder / name);
    writeFile(target(), kOld);
    for (const std::string& name : test.before) writeFile(folder / name, "an older backup");
    const ino_t old = inodeOf(target());
    const Attempt attempt = replaceOnce(target().string(), markedNew, backups(test.kind));
    ASSERT_TRUE(attempt.done.status.ok());
    EXPECT_EQ(readFile(target()), markedNew(kOld));
    EXPECT_EQ(readFile(folder / test.made), kOld);
    EXPECT_EQ(inodeOf(folder / test.made), old) << "the backup is the old file itself";
    std::set<std::string> expected(test.before.begin(), test.before.end());
    expected.insert({"target.txt", test.made});
    EXPECT_EQ(listFolder(folder.path()), expected);
  }
}

// The numbers found beside the file as cp --backup, mv and install read
// them (measured with coreutils 9.1): a number that starts with 0 is no
// backup's, and a number of any length counts, the next one after it too.
TEST(BackupName, ReadsTheNumbersFoundAsGnuToolsReadThem) {
  using Kind = BackupSettings::Kind;
  struct Case {
    const char* what;
    Kind kind;
    std::vector<std::string> names;
    std::string made;
  };
  const Case cases[] = {
      {"a leading zero", Kind::numbered, {"page.~01~"}, "page.~1~"},
      {"only a leading zero, for existing", Kind::existing, {"page.~007~", "page.~0~"}, "page~"},
      {"a leading zero beside a number", Kind::numbered, {"page.~09~", "page.~3~"}, "page.~4~"},
      {"the highest 64-bit number",
       Kind::numbered,
       {"page.~18446744073709551615~"},
       "page.~18446744073709551616~"},
      {"a number past 64 bits, for existing",
       Kind::existing,
       {"page.~3~", "page.~99999999999999999999999~"},
       "page.~100000000000000000000000~"},
  };
  for (const Case& test : cases) {
    BackupSettings backup;
    backup.kind = test.kind;
    backup.suffix = "~";
    EXPECT_EQ(backupNameFor("page", backup, test.names), test.made) << test.what;
  }
}

// Where the names cannot be swapped, a second name taken before the
// rename becomes the backup.
TEST_F(Backup, IsMadeWhereTheNamesCannotBeSwapped) {
  const ino_t old = inodeOf(target());
  Attempt attempt;
  {
    SystemCallSeam seam;
    seam.failEvery("renameat2", EINVAL);
    attempt = replaceOnce(target().string(), markedNew, backups(BackupSettings::Kind::simple));
  }
  ASSERT_TRUE(attempt.done.status.ok());
  EXPECT_EQ(readFile(folder / "target.txt~"), kOld);
  EXPECT_EQ(inodeOf(folder / "target.txt~"), old);
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"target.txt", "target.txt~"}));
}

// A rename between two names of one file does nothing and reports success,
// so where the backup's name is already a second name of the target, the
// old file's other name (held) would stay behind, named as a stopped run's
// leftover by every later run.
TEST_F(Backup, ThatIsAlreadyASecondNameOfTheTargetLeavesNoOtherName) {
  for (const bool swapped : {true, false}) {
    SCOPED_TRACE(swapped ? "swapped" : "renamed over");
    for (const std::string& name : listFolder(folder.path()))
      std::filesystem::remove(folder / name);
    writeFile(target(), kOld);
    std::filesystem::create_hard_link(target(), folder / "target.txt~");
    const ino_t old = inodeOf(target());
    Attempt attempt;
    {
      SystemCallSeam seam;
      if (!swapped) seam.failEvery("renameat2", EINVAL);
      attempt = replaceOnce(target().string(), markedNew, backups(BackupSettings::Kind::simple));
    }
    ASSERT_TRUE(attempt.done.status.ok());
    EXPECT_FALSE(hasNotice(attempt.done.notices, ReplaceNotice::Kind::backupNotMade));
    EXPECT_EQ(readFile(target()), markedNew(kOld));
    EXPECT_EQ(inodeOf(folder / "target.txt~"), old);
    EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"target.txt", "target.txt~"}));
  }
}

// A name the old file must not take is refused before anything is made.
TEST_F(Backup, ANameThatIsAFolderALinkOrAnotherUsersFileIsRefused) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string detail;
    bool anotherUser = false;
  };
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(folder / "target.txt~"); }, "folder"},
      {"a link", [&] { std::filesystem::create_symlink("elsewhere", folder / "target.txt~"); },
       "link"},
      {"another user's file", [&] { writeFile(folder / "target.txt~", "theirs"); },
       "owner:" + std::to_string(getuid()), true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::filesystem::remove_all(folder / "target.txt~");
    test.make();
    const auto before = listFolder(folder.path());
    Attempt attempt;
    {
      SystemCallSeam seam;
      if (test.anotherUser) sys().geteuid = [] { return static_cast<uid_t>(getuid() + 4321); };
      attempt = replaceOnce(target().string(), markedNew, backups(BackupSettings::Kind::simple));
    }
    ASSERT_FALSE(attempt.done.status.ok());
    const ReplaceFailure& failure = attempt.done.status.failure();
    EXPECT_EQ(failure.reason, ReplaceReason::backupRefused);
    EXPECT_EQ(failure.detail, test.detail);
    EXPECT_EQ(std::filesystem::path(failure.file).filename(), "target.txt~");
    EXPECT_EQ(readFile(target()), kOld);
    EXPECT_EQ(listFolder(folder.path()), before);
  }
}

// Whatever call fails: replaced, the backup is the old file (or, said so,
// the old file is left where the notice says); not replaced, the backup is
// as it was. Where the names are swapped, and where they cannot be.
TEST_F(Backup, ARunThatFailsAtAnyCallLeavesTheBackupAsItWas) {
  for (const bool swapped : {true, false}) {
    SCOPED_TRACE(swapped ? "swapped" : "renamed over");
    const auto seamFor = [swapped](SystemCallSeam& seam) {
      if (!swapped) seam.failEvery("renameat2", EINVAL);
    };
    std::vector<std::pair<std::string, int>> calls;
    {
      writeFile(folder / "target.txt~", "the backup before");
      SystemCallSeam seam;
      seamFor(seam);
      ASSERT_TRUE(replaceOnce(target().string(), markedNew, backups(BackupSettings::Kind::simple))
                      .done.status.ok());
      std::map<std::string, int> seen;
      for (const std::string& call : seam.trace()) calls.emplace_back(call, ++seen[call]);
    }
    failEachCall(calls, seamFor);
  }
}

void Backup::failEachCall(const std::vector<std::pair<std::string, int>>& calls,
                          const std::function<void(SystemCallSeam&)>& seamFor) {
  for (const auto& [call, nth] : calls) {
    SCOPED_TRACE(call + " #" + std::to_string(nth));
    for (const std::string& name : listFolder(folder.path()))
      std::filesystem::remove(folder / name);
    writeFile(target(), kOld);
    writeFile(folder / "target.txt~", "the backup before");
    Attempt attempt;
    {
      SystemCallSeam seam;
      seamFor(seam);
      seam.fail(call, EIO, nth);
      attempt = replaceOnce(target().string(), markedNew, backups(BackupSettings::Kind::simple));
    }
    const ReplaceStatus& status = attempt.done.status;
    const bool replaced = status.ok() || status.outcome() == ReplaceOutcome::notDurable;
    const std::string backup = readFile(folder / "target.txt~");
    if (!replaced) {
      EXPECT_EQ(backup, "the backup before");
      EXPECT_EQ(readFile(target()), kOld);
    } else if (hasNotice(attempt.done.notices, ReplaceNotice::Kind::backupNotMade)) {
      EXPECT_EQ(backup, "the backup before");
    } else {
      EXPECT_EQ(backup, kOld);
    }
  }
}

}  // namespace

// What a replacement's sweep does with each kind of file it finds beside
// the target under a scratch file's name: only a scratch file that no live
// run holds and that never held the target's name goes; the rest stays as
// it was, and what may be someone's version is named.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "replace/system_calls.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/system_call_seam.h"

namespace {

// Twelve digits whose last two check the first ten, as the library's
// scratch names have them.
const std::string kChecked = "a1b2c3d4e53e";
const std::string kOtherChecked = "0f1e2d3c4ba8";

class Sweep : public ::testing::Test {
 protected:
  std::filesystem::path target() const { return folder / "target.txt"; }
  std::string fresh(const std::string& digits) const { return ".target.txt.replace-" + digits; }
  std::string held(const std::string& digits) const { return ".target.txt.replace~" + digits; }
  void SetUp() override { writeFile(target(), "old"); }
  TempDir folder;
};

struct Found {
  std::string what;
  std::string name;
  std::function<void(const std::filesystem::path&)> make;
  bool removed;
  std::optional<ReplaceNotice::Kind> named;
};

TEST_F(Sweep, RemovesOnlyScratchFilesThatNeverHeldTheTargetsNameAndNamesTheRest) {
  int locked = -1;
  const auto file = [](const std::filesystem::path& path) { writeFile(path, "someone's"); };
  const auto lockedFile = [&](const std::filesystem::path& path) {
    writeFile(path, "someone's");
    locked = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);
  };
  const Found found[] = {
      {"a killed run's scratch file", fresh(kChecked), file, true, std::nullopt},
      {"a second name of another file", fresh("9c0ffee12388"),
       [&](const std::filesystem::path& path) {
         writeFile(folder / "kept.txt", "someone's");
         std::filesystem::create_hard_link(folder / "kept.txt", path);
       },
       true, std::nullopt},
      {"a live run's scratch file", fresh(kOtherChecked), lockedFile, false, std::nullopt},
      {"what a stopped run swapped out", held(kChecked), file, false,
       ReplaceNotice::Kind::heldFileKept},
      {"the target itself", fresh("00000000007b"),
       [&](const std::filesystem::path& path) {
         std::filesystem::create_hard_link(target(), path);
       },
       false, ReplaceNotice::Kind::targetUnderScratchName},
      {"a wrong check", fresh("a1b2c3d4e500"), file, false, std::nullopt},
      {"a folder", fresh("00000000ca45"),
       [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }, false,
       std::nullopt},
      {"a link", fresh("1f2e3d4c5bb8"),
       [&](const std::filesystem::path& path) {
         std::filesystem::create_symlink("kept.txt", path);
       },
       false, std::nullopt},
  };
  for (const Found& each : found) each.make(folder / each.name);
  // held(kOtherChecked), locked too: a live run's, in its swap.
  lockedFile(folder / held(kOtherChecked));
  const Attempt attempt = replaceOnce(target().string(), markedNew);
  close(locked);
  ASSERT_TRUE(attempt.done.status.ok());
  std::map<std::string, ReplaceNotice::Kind> notices;
  for (const ReplaceNotice& notice : attempt.done.notices) {
    notices[std::filesystem::path(notice.file).filename().string()] = notice.kind;
  }
  for (const Found& each : found) {
    SCOPED_TRACE(each.what);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / each.name)),
              !each.removed);
    if (each.named) {
      EXPECT_EQ(notices[each.name], *each.named);
    } else {
      EXPECT_FALSE(notices.contains(each.name));
    }
  }
  EXPECT_EQ(readFile(folder / "kept.txt"), "someone's");
  EXPECT_EQ(notices[held(kOtherChecked)], ReplaceNotice::Kind::liveRunsFile);
}

// Another user's file of the form is none of this run's: the library asks
// the system who runs it, which the seam answers here.
TEST_F(Sweep, LeavesAnotherUsersScratchFileAlone) {
  writeFile(folder / fresh(kChecked), "another user's");
  {
    SystemCallSeam seam;
    sys().geteuid = [] { return static_cast<uid_t>(getuid() + 4321); };
    ASSERT_TRUE(replaceOnce(target().string(), markedNew).done.status.ok());
  }
  EXPECT_EQ(readFile(folder / fresh(kChecked)), "another user's");
}

}  // namespace

// The way to the target through its links: walked by hand to find the
// folder that holds the file, whatever the length of a link's target, and
// only through links the kernel's protected_symlinks rule would follow in
// a sticky folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "replace/system_calls.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/system_call_seam.h"

namespace {

class TargetPath : public ::testing::Test {
 protected:
  TempDir folder;
};

// "./" again and again, to a length close to what a link may hold.
TEST_F(TargetPath, ALinkOfNearlyTheLongestTargetIsFollowedWhole) {
  writeFile(folder / "real.txt", "old");
  std::string target;
  while (target.size() < 4000) target += "./";
  target += "real.txt";
  std::filesystem::create_symlink(target, folder / "target.txt");
  const Attempt attempt = replaceOnce((folder / "target.txt").string(), markedNew);
  ASSERT_TRUE(attempt.done.status.ok());
  EXPECT_EQ(readFile(folder / "real.txt"), markedNew("old"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "target.txt"));
}

// A link the run's user does not own, to a file its owner does not own
// either: a user who may write the folder could make the run rewrite any
// file the run may write. The seam makes the run another user and the
// file named root's.
TEST_F(TargetPath, ALinkWhoseOwnerOwnsNeitherTheRunNorWhatItNamesIsRefused) {
  writeFile(folder / "real.txt", "old");
  std::filesystem::create_symlink("real.txt", folder / "target.txt");
  Attempt attempt;
  {
    SystemCallSeam seam;
    sys().geteuid = [] { return static_cast<uid_t>(getuid() + 4321); };
    sys().fstatat = [](int at, const char* name, struct stat* info, int flags) {
      const int result = originalSystemCalls().fstatat(at, name, info, flags);
      if (result == 0 && (flags & AT_SYMLINK_NOFOLLOW) == 0) info->st_uid = getuid() + 1;
      return result;
    };
    attempt = replaceOnce((folder / "target.txt").string(), markedNew);
  }
  ASSERT_FALSE(attempt.done.status.ok());
  const ReplaceFailure& failure = attempt.done.status.failure();
  EXPECT_EQ(failure.outcome, ReplaceOutcome::notOpened);
  EXPECT_EQ(failure.reason, ReplaceReason::untrustedLink);
  EXPECT_EQ(std::filesystem::path(failure.file).filename(), "target.txt");
  EXPECT_EQ(failure.detail, std::to_string(getuid()));
  EXPECT_EQ(readFile(folder / "real.txt"), "old");
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"real.txt", "target.txt"}));
}

// The refused link is named by the path the user would type for it, each
// link's target joined to the folder the walk had reached: a link that
// names a file in its own folder adds no "./", one into a subfolder adds
// that folder.
TEST_F(TargetPath, ARefusedLinkFurtherOnIsNamedByItsPlainPath) {
  struct Case {
    const char* what;
    const char* firstLink;  // target.txt's target
    std::filesystem::path refused;
  };
  const Case cases[] = {
      {"in the same folder", "second.txt", "second.txt"},
      {"in a subfolder", "sub/second.txt", "sub/second.txt"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    for (const std::string& name : listFolder(folder.path())) {
      std::filesystem::remove_all(folder / name);
    }
    std::filesystem::create_directory(folder / "sub");
    writeFile(folder / "real.txt", "old");
    const auto second = folder.path() / test.refused;
    std::filesystem::create_symlink(
        std::filesystem::relative(folder / "real.txt", second.parent_path()), second);
    std::filesystem::create_symlink(test.firstLink, folder / "target.txt");
    // Made another user's where the walk meets the second link only; the
    // seam's stand-ins are plain functions, so the link is found by name.
    Attempt attempt;
    {
      SystemCallSeam seam;
      sys().fstatat = [](int at, const char* name, struct stat* info, int flags) {
        const int result = originalSystemCalls().fstatat(at, name, info, flags);
        if (result == 0 && S_ISLNK(info->st_mode) && std::string_view(name) == "second.txt") {
          info->st_uid = getuid() + 4321;
        }
        return result;
      };
      attempt = replaceOnce((folder / "target.txt").string(), markedNew);
    }
    ASSERT_FALSE(attempt.done.status.ok());
    const ReplaceFailure& failure = attempt.done.status.failure();
    EXPECT_EQ(failure.reason, ReplaceReason::untrustedLink);
    EXPECT_EQ(failure.file, (folder.path() / test.refused).string());
    EXPECT_EQ(readFile(folder / "real.txt"), "old");
  }
}

}  // namespace

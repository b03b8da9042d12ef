// What of the target's metadata the new file cannot keep: where that
// changes who may read or write it, the replacement fails and leaves the
// target as it was; otherwise the target is replaced and a notice says
// what was lost. The system's refusals come through the seam.

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "replace/system_calls.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/system_call_seam.h"

namespace {

class Metadata : public ::testing::Test {
 protected:
  std::filesystem::path target() const { return folder / "target.txt"; }
  void SetUp() override { writeFile(target(), "old"); }
  TempDir folder;
};

TEST_F(Metadata, AnAttributeThatCannotBeCopiedFailsAndLeavesTheTarget) {
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build copies no attribute";
  if (setxattr(target().c_str(), "user.origin", "camera", 6, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  Attempt attempt;
  {
    SystemCallSeam seam;
    seam.failEvery("fsetxattr", ENOSPC);
    attempt = replaceOnce(target().string(), markedNew);
  }
  ASSERT_FALSE(attempt.done.status.ok());
  const ReplaceFailure& failure = attempt.done.status.failure();
  EXPECT_EQ(failure.step, ReplaceStep::giveMetadata);
  EXPECT_EQ(failure.action, ReplaceAction::copyAttribute);
  EXPECT_EQ(failure.detail, "user.origin");
  EXPECT_EQ(failure.osError, ENOSPC);
  EXPECT_EQ(readFile(target()), "old");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"target.txt"});
}

TEST_F(Metadata, PermissionsThatCannotBeSetFailAndLeaveTheTarget) {
  Attempt attempt;
  {
    SystemCallSeam seam;
    seam.failEvery("fchmod", EPERM);
    attempt = replaceOnce(target().string(), markedNew);
  }
  ASSERT_FALSE(attempt.done.status.ok());
  EXPECT_EQ(attempt.done.status.failure().action, ReplaceAction::setPermissions);
  EXPECT_EQ(readFile(target()), "old");
}

// The system clears a set-group-ID bit the process may not set, without a
// word: the replacement says so.
TEST_F(Metadata, ASpecialBitTheSystemClearsIsNamed) {
  ASSERT_EQ(chmod(target().c_str(), 02644), 0);
  Attempt attempt;
  {
    SystemCallSeam seam;
    sys().fchmod = [](int fd, mode_t mode) {
      return originalSystemCalls().fchmod(fd, mode & ~S_ISGID);
    };
    attempt = replaceOnce(target().string(), markedNew);
  }
  ASSERT_TRUE(attempt.done.status.ok());
  EXPECT_EQ(readFile(target()), markedNew("old"));
  ASSERT_TRUE(hasNotice(attempt.done.notices, ReplaceNotice::Kind::modeNotKept));
  for (const ReplaceNotice& notice : attempt.done.notices) {
    if (notice.kind != ReplaceNotice::Kind::modeNotKept) continue;
    EXPECT_EQ(notice.wantedMode, 02644u);
    EXPECT_EQ(notice.keptMode, 0644u);
  }
}

// chattr +d, which an owner may set: a file system that will not set it on
// the new file loses it, said by its letter.
TEST_F(Metadata, AFlagTheSystemWillNotSetIsNamed) {
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build keeps no chattr flag";
  const int fd = open(target().c_str(), O_RDONLY);
  int flags = 0;
  const bool hasFlags = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_NODUMP_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!hasFlags) GTEST_SKIP() << "no chattr flags here";
  Attempt attempt;
  {
    SystemCallSeam seam;
    sys().ioctl = [](int file, unsigned long request, unsigned long argument) {
      if (request == FS_IOC_SETFLAGS) {
        errno = EOPNOTSUPP;
        return -1;
      }
      return originalSystemCalls().ioctl(file, request, argument);
    };
    attempt = replaceOnce(target().string(), markedNew);
  }
  ASSERT_TRUE(attempt.done.status.ok());
  bool named = false;
  for (const ReplaceNotice& notice : attempt.done.notices) {
    named |= notice.kind == ReplaceNotice::Kind::flagsNotSet && notice.detail == "d";
  }
  EXPECT_TRUE(named);
}

}  // namespace

// The protocol's rarer paths, driven through the seam: blocks shared with
// the target (a clone stood in for by a copy, as a file system without
// FICLONE here has none), a swap back that fails, and a new file that
// another program wrote in the instant it held the target's name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "replace/system_calls.h"
#include "support/file_times.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/scratch_names.h"
#include "support/stand_in_clock.h"
#include "support/system_call_seam.h"

namespace {

// Its unchanged start runs past the 64 KiB pieces the last check reads.
const std::string kOld = std::string(100 << 10, 's') + "\n<marker>\nand its end\n";

// FICLONE as a file system that shares blocks gives it: the scratch file
// then holds the whole target.
int copyForClone(int fd, unsigned long request, unsigned long argument) {
  if (request != FICLONE) return originalSystemCalls().ioctl(fd, request, argument);
  const int from = static_cast<int>(argument);
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(from, buffer, sizeof buffer, at);
    if (got < 0) return -1;
    if (got == 0) return 0;
    if (pwrite(fd, buffer, static_cast<std::size_t>(got), at) != got) return -1;
    at += got;
  }
}

// As the page pass does: the unchanged start is shared, the rest written.
Attempt replaceSharingTheStart(const std::string& path) {
  Attempt attempt;
  ReplaceExpected<Replacement> replacement = Replacement::open(path, {});
  if (!replacement.ok()) {
    attempt.done.status = replacement.status();
    return attempt;
  }
  const ReplaceExpected<bool> whole =
      replacement->shareTargetPrefix(std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(whole.ok() && *whole) << "the clone was not taken";
  char buffer[4096];
  for (;;) {
    const ReplaceExpected<std::size_t> got = replacement->read(buffer);
    EXPECT_TRUE(got.ok());
    if (!got.ok() || *got == 0) break;
    attempt.read.append(buffer, *got);
  }
  const std::size_t start = attempt.read.find("<marker>");
  EXPECT_TRUE(replacement->shareTargetPrefix(start).ok());
  EXPECT_TRUE(replacement->write("<entry>" + attempt.read.substr(start + 8)).ok());
  attempt.done = std::move(*replacement).commit();
  return attempt;
}

// A same-size edit in place that leaves the file's times as they were, as
// a clock in whole seconds would within one second.
void editKeepingTheTime(const std::filesystem::path& file, off_t at, char byte) {
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, &byte, 1, at), 1);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  EXPECT_EQ(futimens(fd, times), 0);
  close(fd);
}

std::string withEntry(const std::string& old) {
  const std::size_t start = old.find("<marker>");
  return old.substr(0, start) + "<entry>" + old.substr(start + 8);
}

class Protocol : public ::testing::TestWithParam<Age> {
 protected:
  std::filesystem::path target() const { return folder / "target.txt"; }
  void SetUp() override {
    writeFile(target(), kOld);
    setAge(target(), GetParam());
  }
  TempDir folder;
};

TEST_P(Protocol, SharesTheUnchangedStartAndChecksItAtItsOffsets) {
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build shares no blocks";
  Attempt attempt;
  {
    SystemCallSeam seam;
    sys().ioctl = copyForClone;
    attempt = replaceSharingTheStart(target().string());
  }
  ASSERT_TRUE(attempt.done.status.ok());
  EXPECT_EQ(readFile(target()), withEntry(kOld));
}

// A file system that shares no blocks refuses the clone: every byte is
// written, and room for them reserved first.
TEST_P(Protocol, ARefusedCloneWritesEveryByte) {
  Attempt attempt;
  {
    SystemCallSeam seam;
    seam.failEvery("ioctl", EOPNOTSUPP);
    ReplaceExpected<Replacement> replacement = Replacement::open(target().string(), {});
    ASSERT_TRUE(replacement.ok());
    const ReplaceExpected<bool> shared = replacement->shareTargetPrefix(1);
    ASSERT_TRUE(shared.ok());
    EXPECT_FALSE(*shared);
#if ADDCURSOR_LINUX_CALLS
    EXPECT_EQ(seam.count("fallocate"), 1);
#endif
    char buffer[4096];
    while (true) {
      const ReplaceExpected<std::size_t> got = replacement->read(buffer);
      ASSERT_TRUE(got.ok());
      if (*got == 0) break;
    }
    ASSERT_TRUE(replacement->write(withEntry(kOld)).ok());
    attempt.done = std::move(*replacement).commit();
  }
  ASSERT_TRUE(attempt.done.status.ok());
  EXPECT_EQ(readFile(target()), withEntry(kOld));
}

// The swap back itself fails: the new content stays in place (so the
// status says replaced), and what the other program changed is kept under
// the held name, named.
TEST_P(Protocol, ASwapBackThatFailsKeepsTheOtherVersionAndSaysWhere) {
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build cannot swap two names";
  Attempt attempt;
  {
    SystemCallSeam seam;
    seam.after("renameat2", [&] {
      for (const std::string& name : listFolder(folder.path())) {
        if (isHeldScratchName(name, "target.txt")) chmod((folder / name).c_str(), 0600);
      }
    });
    seam.fail("renameat2", EIO, 2);
    attempt = replaceOnce(target().string(), markedNew);
  }
  ASSERT_FALSE(attempt.done.status.ok());
  const ReplaceFailure& failure = attempt.done.status.failure();
  EXPECT_EQ(failure.outcome, ReplaceOutcome::notDurable);
  EXPECT_EQ(failure.action, ReplaceAction::putBack);
  EXPECT_EQ(failure.cause, ReplaceReason::changedWhileReplaced);
  EXPECT_EQ(readFile(target()), markedNew(kOld));
  ASSERT_TRUE(std::filesystem::exists(failure.keptAs));
  EXPECT_EQ(readFile(failure.keptAs), kOld);
  EXPECT_TRUE(isHeldScratchName(std::filesystem::path(failure.keptAs).filename(), "target.txt"));
}

// Another program writes the new file in the instant it holds the
// target's name, and changes the old one: the names are swapped back, and
// the new file, with that write, is kept and named rather than removed.
TEST_P(Protocol, WhatAProgramWroteIntoTheNewFileBeforeTheSwapBackIsKept) {
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build cannot swap two names";
  Attempt attempt;
  {
    SystemCallSeam seam;
    seam.after("renameat2", [&] {
      std::ofstream(target(), std::ios::app) << "written into the new file\n";
      for (const std::string& name : listFolder(folder.path())) {
        if (isHeldScratchName(name, "target.txt")) chmod((folder / name).c_str(), 0600);
      }
    });
    attempt = replaceOnce(target().string(), markedNew);
  }
  ASSERT_FALSE(attempt.done.status.ok());
  EXPECT_EQ(attempt.done.status.outcome(), ReplaceOutcome::changed);
  EXPECT_EQ(readFile(target()), kOld);
  bool named = false;
  for (const ReplaceNotice& notice : attempt.done.notices) {
    if (notice.kind != ReplaceNotice::Kind::otherChangeKept) continue;
    named = true;
    EXPECT_EQ(readFile(notice.file), markedNew(kOld) + "written into the new file\n");
  }
  EXPECT_TRUE(named);
}

std::filesystem::path racyTargetIn(const TempDir& folder) {
  const auto target = folder / "target.txt";
  writeFile(target, kOld);
  setAge(target, Age::racy);
  return target;
}

// The new file, holding the target's name for an instant, shares its
// start with the old one; a racy target's new file is checked by its bytes
// before the swap back removes it. A write of the same size into that
// shared start, its time put back as a clock in whole seconds would leave
// it, is kept and named; a new file nobody touched goes.
TEST(SharedStart, OfTheNewFileIsComparedBeforeTheSwapBackRemovesIt) {
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build shares no blocks";
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "written into" : "untouched");
    const TempDir folder;
    const auto target = racyTargetIn(folder);
    Attempt attempt;
    {
      SystemCallSeam seam;
      sys().ioctl = copyForClone;
      seam.after("renameat2", [&] {
        if (written) editKeepingTheTime(target, 1000, 'S');
        for (const std::string& name : listFolder(folder.path())) {
          if (isHeldScratchName(name, "target.txt")) chmod((folder / name).c_str(), 0600);
        }
      });
      attempt = replaceSharingTheStart(target.string());
    }
    ASSERT_FALSE(attempt.done.status.ok());
    EXPECT_EQ(attempt.done.status.outcome(), ReplaceOutcome::changed);
    EXPECT_EQ(readFile(target), kOld);
    std::string expectedKept = withEntry(kOld);
    expectedKept[1000] = 'S';
    std::size_t kept = 0;
    for (const ReplaceNotice& notice : attempt.done.notices) {
      if (notice.kind != ReplaceNotice::Kind::otherChangeKept) continue;
      ++kept;
      EXPECT_EQ(readFile(notice.file), expectedKept);
    }
    EXPECT_EQ(kept, written ? 1u : 0u);
    std::size_t scratch = 0;
    for (const std::string& name : listFolder(folder.path())) {
      scratch += isHeldScratchName(name, "target.txt") || isFreshScratchName(name, "target.txt");
    }
    EXPECT_EQ(scratch, kept) << "only the written file may stay beside the target";
  }
}

// The clone is taken before the target is read, so an edit made in
// between is read but not shared: the new file would carry the bytes from
// before the edit. A same-size edit on a stopped clock shows only in those
// shared bytes; the last check must see it and have the target read again.
TEST(SharedStart, EditedBetweenTheCloneAndTheReadIsReadAgain) {
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build shares no blocks";
  const TempDir folder;
  const auto target = racyTargetIn(folder);
  Attempt attempt;
  {
    SystemCallSeam seam;
    sys().ioctl = copyForClone;
    const StandInClock clock(StandInClock::stopped);
    // The clone stand-in replaces the seam's own entry; the scratch
    // file's truncation to the shared length follows the clone.
    seam.after("ftruncate", [&] { editKeepingTheTime(target, 1000, 'E'); });
    attempt = replaceSharingTheStart(target.string());
  }
  ASSERT_FALSE(attempt.done.status.ok());
  EXPECT_EQ(attempt.done.status.outcome(), ReplaceOutcome::changed);
  std::string edited = kOld;
  edited[1000] = 'E';
  EXPECT_EQ(attempt.read, edited);
  EXPECT_EQ(readFile(target), edited);
}

// Where the names cannot be swapped, the last check comes right before the
// rename: a change made after the refused swap is still seen, and read
// again, whether to the target's bytes or to the link that leads to it.
TEST_P(Protocol, WhereTheNamesCannotBeSwappedTheLastCheckComesRightBeforeTheRename) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::filesystem::path holdsTheEntry;
  };
  const Case cases[] = {
      {"an append", [&] { std::ofstream(target(), std::ios::app) << "appended\n"; }, target()},
      {"the link pointed elsewhere",
       [&] {
         writeFile(folder / "elsewhere.txt", kOld);
         std::filesystem::remove(folder / "link.txt");
         std::filesystem::create_symlink("elsewhere.txt", folder / "link.txt");
       },
       folder / "elsewhere.txt"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    writeFile(target(), kOld);
    setAge(target(), GetParam());
    std::filesystem::remove(folder / "link.txt");
    std::filesystem::create_symlink("target.txt", folder / "link.txt");
    Settled settled;
    {
      SystemCallSeam seam;
      // Right after the refused swap; the plain POSIX build makes none, and
      // its last call before the check is the scratch file's to its held
      // name.
#if ADDCURSOR_LINUX_CALLS
      seam.failEvery("renameat2", EINVAL);
      seam.after("renameat2", test.change);
#else
      seam.after("renameat", test.change);
#endif
      settled = replaceUntilSettled((folder / "link.txt").string(), markedNew);
    }
    ASSERT_TRUE(settled.last.done.status.ok());
    EXPECT_EQ(settled.tries, 2) << "the change was not seen";
    EXPECT_TRUE(readFile(test.holdsTheEntry).starts_with("new:"));
    EXPECT_FALSE(hasNotice(settled.notices, ReplaceNotice::Kind::contentChangeLost));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Protocol, ::testing::Values(Age::old, Age::racy),
                         [](const ::testing::TestParamInfo<Age>& info) {
                           return info.param == Age::old ? "Old" : "Racy";
                         });

}  // namespace

// The sweep: scratch files left by killed runs go; nothing else does.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"

namespace {

using namespace std::chrono_literals;

class Sweep : public PageFolder {};

TEST_F(Sweep, LeftoverScratchFilesOfThePageAreSwept) {
  writeFile(page(), kMarkerText);
  writeFile(folder / (kScratchPrefix + "012345678900"), "left by a killed run");
  writeFile(folder / ".other.hta.addcursor-Ab12Cd", "another page's");
  writeFile(folder / "cursor.hta.addcursor-Ab12Cd", "not ours");
  EXPECT_EQ(runTool(folder.path(), plainArgs()).exitStatus, 0);
  EXPECT_EQ(listFolder(folder.path()),
            (std::set<std::string>{"cursor.hta", ".other.hta.addcursor-Ab12Cd",
                                   "cursor.hta.addcursor-Ab12Cd"}));
}

TEST_F(Sweep, TheSweepSparesWhatNoRunOfThisUserCanHaveLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  writeFile(page(), kMarkerText);
  // Names of the scratch form, but a folder, a link and another user's file.
  const std::filesystem::path folderLike = folder / ".cursor.hta.addcursor-1f2e3d4c5bb8";
  const std::filesystem::path linkLike = folder / ".cursor.hta.addcursor-a1b2c3d4e53e";
  const std::filesystem::path othersLike = folder / ".cursor.hta.addcursor-9c0ffee12388";
  std::filesystem::create_directory(folderLike);
  std::filesystem::create_symlink("cursor.hta", linkLike);
  writeFile(othersLike, "someone else's");
  ASSERT_EQ(chown(othersLike.c_str(), 65534, 65534), 0);
  ASSERT_EQ(runTool(folder.path(), plainArgs()).exitStatus, 0);
  EXPECT_TRUE(std::filesystem::is_directory(folderLike));
  EXPECT_TRUE(std::filesystem::is_symlink(linkLike));
  EXPECT_EQ(readFile(othersLike), "someone else's");
}

// Only root can have given a scratch file the page's owner; a run of any
// other user that took the owner's files for its own leftovers would delete
// them. The run as nobody cannot give its new page the owner either, so it
// fails after the sweep, with the page as it was.
TEST_F(Sweep, ARunAsAnotherUserSparesThePageOwnersFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  constexpr uid_t kPageOwner = 1234;
  constexpr uid_t kNobody = 65534;
  TempDir programFolder;
  const auto program = programFolder / "addcursor";
  std::filesystem::copy_file(ADDCURSOR_EXE, program);
  chmod(programFolder.path().c_str(), 0755);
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
  RunOptions options;
  options.program = program.string();
  options.inChild = [] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  };
  const ToolRun result = runTool(folder.path(), plainArgs(), options);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(readFile(page()), kMarkerText);
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", ownersFile}));
}

}  // namespace

// The sweep: scratch files left by killed runs go; nothing else does.

#include <gtest/gtest.h>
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

}  // namespace

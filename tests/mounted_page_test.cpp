// A page that is a mount point (a file bind mounted onto cursor.hta) can be
// read but never renamed over: the run refuses it before reading it,
// saying so, instead of reading and writing the whole page for a rename
// that fails with "Device or resource busy".

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/mounted_image.h"
#include "support/run_tool.h"

namespace {

const std::string kOldPage = "<ul>\n" + kMarkerText + "\n</ul>\n";

TEST(MountedPage, IsRefusedBeforeItIsRead) {
  struct Case {
    const char* what;
    bool fromAnotherFileSystem;  // else the page's own: only the mount tells
  };
  for (const Case& test :
       {Case{"from the folder's own file system", false}, Case{"from another file system", true}}) {
    SCOPED_TRACE(test.what);
    const TempDir folder;
    const MountedTmpfs other("size=1m");
    if (test.fromAnotherFileSystem && !other.mounted()) GTEST_SKIP() << other.whyNot();
    const auto source = (test.fromAnotherFileSystem ? other.folder() : folder.path()) / "real.hta";
    writeFile(source, kOldPage);
    writeFile(folder / "cursor.hta", "the name's own file, hidden by the mount\n");
    const TestMount mount = TestMount::bind(source, folder / "cursor.hta");
    if (!mount.mounted()) GTEST_SKIP() << mount.whyNot();
    const ToolRun run = runTool(folder.path(), plainArgs());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "cur name:Arrow\n");
    EXPECT_EQ(run.err,
              "\naddcursor: cannot replace cursor.hta: it is a mount point, which no rename can "
              "replace\n");
    EXPECT_EQ(readFile(source), kOldPage);
    EXPECT_FALSE(scratchFileIn(folder.path())) << "a scratch file was left behind";
  }
}

// On an overlay whose layers lie on other file systems, a file's device is
// its layer's and not its folder's, though it is no mount point at all.
TEST(MountedPage, AnOverlaysPageIsNoMountPoint) {
  const TempDir lower;
  const MountedTmpfs upper("size=4m");
  if (!upper.mounted()) GTEST_SKIP() << upper.whyNot();
  const TempDir merged;
  writeFile(lower / "cursor.hta", kOldPage);
  for (const char* made : {"upper", "work"})
    std::filesystem::create_directory(upper.folder() / made);
  const std::string layers = "lowerdir=" + lower.path().string() +
                             ",upperdir=" + (upper.folder() / "upper").string() +
                             ",workdir=" + (upper.folder() / "work").string();
  const TestMount overlay = TestMount::overlay(layers, merged.path());
  if (!overlay.mounted()) GTEST_SKIP() << overlay.whyNot();
  const ToolRun run = runTool(merged.path(), plainArgs());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(merged / "cursor.hta"), withPlainEntry(kOldPage));
}

}  // namespace

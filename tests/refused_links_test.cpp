// Links the kernel would not let the run follow (here on a nosymfollow
// mount; in a sticky world-writable folder under fs.protected_symlinks
// alike) refuse the run: no file that the page's name could not reach is
// rewritten.

#include <gtest/gtest.h>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/mounted_image.h"
#include "support/run_tool.h"

namespace {

const std::string kOldPage = "<ul>\n" + kMarkerText + "\n</ul>\n";
const std::string kRefused =
    "\naddcursor: cannot open cursor.hta: Too many levels of symbolic links\n";

TEST(RefusedLinks, APageThatIsALinkTheKernelWouldNotFollowIsRefused) {
  const MountedTmpfs mount("nosymfollow");
  if (!mount.mounted()) GTEST_SKIP() << mount.whyNot();
  const auto folder = mount.folder();
  writeFile(folder / "gallery.hta", kOldPage);
  std::filesystem::create_symlink("gallery.hta", folder / "cursor.hta");
  const ToolRun run = runTool(folder, plainArgs());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, kRefused);
  EXPECT_EQ(readFile(folder / "gallery.hta"), kOldPage);
  EXPECT_EQ(listFolder(folder), (std::set<std::string>{"cursor.hta", "gallery.hta"}));
}

}  // namespace

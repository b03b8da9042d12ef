// Links the kernel would not let the run follow (here on a nosymfollow
// mount; in a sticky world-writable folder under fs.protected_symlinks
// alike) refuse the run, also when the page becomes one while the run
// opens it: no file that the page's name could not reach is rewritten.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/mounted_image.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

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

// Waits until the watched file is opened, or gives up after 20 s.
bool awaitOpen(int watch) {
  pollfd ready{watch, POLLIN, 0};
  if (poll(&ready, 1, 20000) != 1) return false;
  inotify_event event{};
  return read(watch, &event, sizeof event) > 0 && (event.mask & IN_OPEN) != 0;
}

// Anyone who may write the page's folder can swap the page for a link
// between the run's open of the page and its walk to the folder that holds
// it. The open is held a second, and the page becomes a link to another
// file with a marker (root's own, in the attack this repeats).
TEST(RefusedLinks, APageSwappedForALinkWhileItIsOpenedIsRefused) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  const MountedTmpfs mount("nosymfollow");
  if (!mount.mounted()) GTEST_SKIP() << mount.whyNot();
  const auto folder = mount.folder();
  const auto page = folder / "cursor.hta";
  const TempDir elsewhere;
  const auto precious = elsewhere / "precious.hta";
  writeFile(precious, kOldPage);
  writeFile(page, kOldPage);
  const int pageOpen = callNumber(folder, "openat", "openat(AT_FDCWD, \"cursor.hta\"");
  ASSERT_GT(pageOpen, 0) << "the run never opened the page by its name";
  writeFile(page, kOldPage);

  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  if (inotify_add_watch(watch, page.c_str(), IN_OPEN) < 0) {
    close(watch);
    FAIL() << "cannot watch the page: " << std::strerror(errno);
  }
  TracedRun run(folder, injecting("openat:delay_exit=3000000:when=" + std::to_string(pageOpen)));
  const bool opened = awaitOpen(watch);
  close(watch);
  ASSERT_TRUE(opened) << "the run never opened the page";
  std::filesystem::create_symlink(precious, folder / "swap");
  std::filesystem::rename(folder / "swap", page);
  const ToolRun result = run.wait();

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, kRefused);
  EXPECT_EQ(readFile(precious), kOldPage);
  EXPECT_EQ(listFolder(elsewhere.path()), std::set<std::string>{"precious.hta"});
  EXPECT_EQ(listFolder(folder), std::set<std::string>{"cursor.hta"});
}

}  // namespace

// Page kinds: what is not a regular file is refused; a linked page, a page
// in a folder deeper than PATH_MAX and a page of another owner are replaced
// as the user expects; a folder the run cannot write and standard streams
// that write into the page itself leave it as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include "support/another_user_posix.h"
#include "support/entry_reference.h"
#include "support/file_status_posix.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/root_posix.h"
#include "support/run_tool.h"

namespace {

using namespace std::chrono_literals;

class PageKinds : public PageFolder {};

TEST_F(PageKinds, PagesThatAreNotRegularFilesAreRefused) {
  const std::function<void()> makers[] = {
      [&] { std::filesystem::create_directory(page()); },
      [&] { mkfifo(page().c_str(), 0644); },
      [&] { std::filesystem::create_symlink("/dev/null", page()); },
  };
  for (const auto& make : makers) {
    make();
    const ToolRun result = runTool(folder.path(), plainArgs());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "cur name:Arrow\n\nCould not open file");
    EXPECT_EQ(result.err, "\naddcursor: cannot open cursor.hta: it is not a regular file\n");
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
    std::filesystem::remove(page());
  }
}

TEST_F(PageKinds, ASymlinkedPageUpdatesItsTargetAndStaysALink) {
  // The scratch file is named after the target: ".NAME.addcursor-" and 12
  // characters, so a target name of 231 bytes gives one of NAME_MAX (255).
  for (const std::string& target : {std::string("gallery.hta"), std::string(231, 'g')}) {
    SCOPED_TRACE(target.size());
    std::filesystem::remove_all(folder / "real");
    std::filesystem::remove(page());
    std::filesystem::create_directory(folder / "real");
    writeFile(folder / "real" / target, kMarkerText);
    std::filesystem::create_symlink("real/" + target, page());
    const ToolRun result = runTool(folder.path(), plainArgs());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(page()));
    EXPECT_EQ(std::filesystem::read_symlink(page()), "real/" + target);
    EXPECT_EQ(readFile(folder / "real" / target), entryFor(plainArgs()));
    EXPECT_EQ(listFolder(folder / "real"), std::set<std::string>{target});
  }
}

TEST_F(PageKinds, ThePageKeepsItsPermissionsOwnerAndGroup) {
  writeFile(page(), kMarkerText);
  chmod(page().c_str(), 0640);
  const uid_t owner = isRoot() ? 1234 : geteuid();
  const gid_t group = isRoot() ? 5678 : getegid();
  ASSERT_EQ(chown(page().c_str(), owner, group), 0);
  ASSERT_EQ(runTool(folder.path(), plainArgs()).exitStatus, 0);
  const struct stat info = statOf(page());
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(readFile(page()), entryFor(plainArgs()));
}

TEST_F(PageKinds, UnwritableFolderIsAnErrorAndLeavesThePage) {
  if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
  chmod(folder.path().c_str(), 0755);
  writeFile(page(), kMarkerText);
  chmod(page().c_str(), 0666);

  const ToolRun result = runTool(folder.path(), plainArgs(), AnotherUser().options());
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(result.err, "\naddcursor: cannot create a scratch file in " +
                            std::filesystem::canonical(folder.path()).string() +
                            ": Permission denied\n");
  EXPECT_EQ(readFile(page()), kMarkerText);
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(PageKinds, AFolderDeeperThanPathMaxWorks) {
  // Made and entered one short step at a time, as no path can name it.
  const std::string step(200, 'd');
  constexpr int kDepth = 25;
  static_assert(kDepth * 201 > PATH_MAX);
  RunOptions options;
  options.inChild = [step] {
    for (int level = 0; level < kDepth; ++level) {
      if (mkdir(step.c_str(), 0755) != 0 || chdir(step.c_str()) != 0) _exit(125);
    }
    const int fd = open("cursor.hta", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || write(fd, kMarkerText.data(), kMarkerText.size()) !=
                      static_cast<ssize_t>(kMarkerText.size())) {
      _exit(125);
    }
    close(fd);
  };
  const ToolRun result = runTool(folder.path(), plainArgs(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;

  int fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < kDepth; ++level) {
    const int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  const int pageFd = openat(fd, "cursor.hta", O_RDONLY);
  std::string content(4096, '\0');
  content.resize(
      static_cast<std::size_t>(std::max<ssize_t>(read(pageFd, content.data(), 4096), 0)));
  close(pageFd);
  close(fd);
  EXPECT_EQ(content, entryFor(plainArgs()));
  // GNU rm walks the tree by descriptor; std::filesystem would hit PATH_MAX.
  EXPECT_EQ(std::system(("rm -rf " + (folder / step).string()).c_str()), 0);
}

TEST_F(PageKinds, OutputAppendedToThePageItselfIsRefusedBeforeAnythingIsWritten) {
  const std::string oldPage = kMarkerText + "\n";
  // Each of these would write the echo, a message, a warning or the help.
  std::vector<std::string> withExtra = plainArgs();
  withExtra.push_back("extra");
  const std::vector<std::string> commandLines[] = {
      plainArgs(), {"Hand"},   {"--foo", "1", "c", "d", "e", "f"},
      withExtra,   {"--help"}, {"--version"}};
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    for (const auto& args : commandLines) {
      writeFile(page(), oldPage);
      RunOptions options;
      options.inChild = [stream] {
        const int fd = open("cursor.hta", O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, stream) < 0) _exit(125);
      };
      const ToolRun result = runTool(folder.path(), args, options);
      EXPECT_EQ(result.exitStatus, 1) << "stream " << stream << ", " << args[0];
      EXPECT_EQ(readFile(page()), oldPage) << "stream " << stream << ", " << args[0];
    }
  }
}

}  // namespace

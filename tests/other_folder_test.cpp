// -C DIR: the run works on DIR/cursor.hta, as a run in DIR would, without
// entering it: nothing is made in the current folder, and each message
// names the page as the user would type it. A DIR that is no folder, or
// one the user may not enter, ends the run with status 1 before anything
// is touched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/another_user_posix.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"

namespace {

// Puts the given options ahead of the plain fields on the command line.
std::vector<std::string> withPlainFields(std::vector<std::string> options) {
  const std::vector<std::string> fields = plainArgs();
  options.insert(options.end(), fields.begin(), fields.end());
  return options;
}

// Adds, inside the test folder, a subfolder whose name holds a space, created in SetUp. page()
// stays the test folder's own cursor.hta.
class OtherFolder : public PageFolder {
 protected:
  std::filesystem::path gallery() const { return folder / "my gallery"; }
  std::filesystem::path galleryPage() const { return gallery() / "cursor.hta"; }
  void SetUp() override { std::filesystem::create_directory(gallery()); }
};

TEST_F(OtherFolder, IsWorkedInAsARunInsideItWould) {
  const std::string page = "<ul>\n<!--new-->\n</ul>\n";
  const TempDir inside;
  writeFile(inside / "cursor.hta", page);
  // A run made inside a separate folder gives the expected report and page for each -C run to
  // match.
  const ToolRun expected = runTool(inside.path(), plainArgs());
  ASSERT_EQ(expected.exitStatus, 0) << expected.err;
  // Four spellings of the same folder: plain, with a trailing slash, absolute, and wrapped in ./
  // and /. forms.
  for (const std::string& dir : {std::string("my gallery"), std::string("my gallery/"),
                                 gallery().string(), std::string("./my gallery/.")}) {
    SCOPED_TRACE(dir);
    writeFile(galleryPage(), page);
    const ToolRun run = runTool(folder.path(), withPlainFields({"-C", dir}));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(readFile(galleryPage()), readFile(inside / "cursor.hta"));
    // Only the page may remain in the gallery, and only the gallery in the current folder, so no
    // scratch file was left in either.
    EXPECT_EQ(listFolder(gallery()), std::set<std::string>{"cursor.hta"});
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"my gallery"});
  }
}

TEST_F(OtherFolder, MessagesNameThePageAsTheUserWouldTypeIt) {
  writeFile(page(), "<!--new-->\n");  // the current folder's page is not the one
  writeFile(galleryPage(), "<p>no marker</p>\n");
  const ToolRun noMarker = runTool(folder.path(), withPlainFields({"-C", "my gallery"}));
  // Status 3 marks a page without a marker, and the message names it through the -C path.
  EXPECT_EQ(noMarker.exitStatus, 3);
  EXPECT_EQ(
      noMarker.err,
      "addcursor: my gallery/cursor.hta holds no marker <!--new-->; nothing was added and the "
      "page was left as it was\n");
  std::filesystem::remove(galleryPage());
  // With --directory= and a trailing slash, the message still reads "my gallery/cursor.hta".
  const ToolRun missing = runTool(folder.path(), withPlainFields({"--directory=my gallery/"}));
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err,
            "\naddcursor: cannot open my gallery/cursor.hta: No such file or directory\n");
  // Run from the parent folder, two -C options stack: the first names the test folder and the
  // second its gallery, and the message joins both.
  const ToolRun nested =
      runTool(folder.path().parent_path(),
              withPlainFields({"-C", folder.path().filename().string(), "-C", "my gallery"}));
  EXPECT_EQ(nested.err, "\naddcursor: cannot open " + folder.path().filename().string() +
                            "/my gallery/cursor.hta: No such file or directory\n");
  // The current folder's page, which holds a marker, is untouched by every run.
  EXPECT_EQ(readFile(page()), "<!--new-->\n");
}

TEST_F(OtherFolder, ThatIsNoFolderOrCannotBeEnteredIsAnErrorNamingIt) {
  writeFile(galleryPage(), "<!--new-->\n");
  writeFile(folder / "a file", "<!--new-->\n");
  struct Case {
    std::string dir;
    std::string reason;
  };
  // "a file/deeper" fails with Not a directory because a component on its path is a regular file.
  const Case cases[] = {
      {"missing", "No such file or directory"},
      {"a file", "Not a directory"},
      {"a file/deeper", "Not a directory"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(folder.path(), withPlainFields({"-C", c.dir}));
    EXPECT_EQ(run.exitStatus, 1) << c.dir;
    EXPECT_EQ(run.out, "");
    // The run exits with status 1 and prints nothing on standard output. This message has no
    // leading blank line, unlike the open failures above.
    EXPECT_EQ(run.err, "addcursor: cannot enter the folder " + c.dir + ": " + c.reason +
                           "; nothing was changed\n");
  }
  EXPECT_EQ(readFile(folder / "a file"), "<!--new-->\n");
  // Nothing new appears in the current folder.
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"a file", "my gallery"}));
}

// A folder the user may read but not search: its page cannot be reached.
TEST_F(OtherFolder, ThatTheUserMayNotSearchIsRefusedForThatUser) {
  if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
  writeFile(galleryPage(), "<!--new-->\n");
  // The other user may search the outer folder. The gallery's 0744 gives others read but no search
  // bit, so entering it fails with Permission denied.
  chmod(folder.path().c_str(), 0755);
  chmod(gallery().c_str(), 0744);
  AnotherUser nobody;
  const ToolRun run =
      runTool(folder.path(), withPlainFields({"-C", "my gallery"}), nobody.options());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "addcursor: cannot enter the folder my gallery: Permission denied; nothing was "
            "changed\n");
  EXPECT_EQ(readFile(galleryPage()), "<!--new-->\n");
}

}  // namespace

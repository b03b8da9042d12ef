// --diff against GNU diff: the change a run makes (or, with --dry-run,
// would make), as `diff -u` prints it for the page before and after a real
// run. Only the two file lines may differ: diff puts the files' times
// there, the run the page's name alone. Pages are made to reach each of
// diff's rules: context at either end, hunks that join or stay apart, a
// last line without a line end, CR LF, several markers on one line.

#include <gtest/gtest.h>

#include <cstdio>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/platform.h"
#include "support/run_tool.h"

namespace {

// Lines of ordinary text, with a marker on each line whose number is in
// markerLines (from 1).
std::string linesWithMarkers(int lines, std::initializer_list<int> markerLines) {
  std::string page;
  for (int line = 1; line <= lines; ++line) {
    const bool marked =
        std::find(markerLines.begin(), markerLines.end(), line) != markerLines.end();
    page += marked ? "<li>" + std::to_string(line) + "</li>" + kMarkerText
                   : "<p>line " + std::to_string(line) + "</p>";
    page += "\n";
  }
  return page;
}

std::string withoutFirstLines(const std::string& text, int count) {
  std::size_t at = 0;
  for (int line = 0; line < count && at != std::string::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : text.substr(at);
}

// What GNU diff prints for two files, without its two file lines.
std::string diffU(const std::filesystem::path& before, const std::filesystem::path& after) {
  const TempDir here;
  RunOptions options;
  options.program = "/usr/bin/diff";
  const ToolRun diff = runTool(here.path(), {"-u", before.string(), after.string()}, options);
  return withoutFirstLines(diff.out, 2);
}

struct Case {
  const char* what;
  std::string page;
  std::vector<std::string> args = plainArgs();
};

std::vector<Case> cases() {
  std::string crlf = linesWithMarkers(30, {3, 20});
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  std::string unfinished = linesWithMarkers(12, {10});
  unfinished.pop_back();
  std::string markedLast = linesWithMarkers(12, {1, 12});
  markedLast.pop_back();
  return {
      {"a 40-line page, its marker on line 12", linesWithMarkers(40, {12})},
      {"markers on the first and the last line, which has no line end", markedLast},
      {"six unchanged lines join two hunks, seven part them",
       linesWithMarkers(60, {5, 11, 18, 26, 35})},
      {"markers on lines next to each other", linesWithMarkers(20, {8, 9, 10})},
      {"two markers on one line", "a\nb\n" + kMarkerText + "x" + kMarkerText + "\nc\n"},
      {"CR LF lines", crlf},
      {"a last line without a line end in the context", unfinished},
      {"a page that is a marker alone", kMarkerText},
      {"an entry whose NAME holds line feeds",
       linesWithMarkers(20, {10}),
       {"two\nlines\n", "1", "c", "32", "cap", "img.svg"}},
  };
}

class Diff : public PageFolder {};

TEST_F(Diff, IsWhatDiffUPrintsOfThePageBeforeAndAfterARun) {
  if (kIsWindows) GTEST_SKIP() << "compared with GNU diff, which Windows lacks";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const TempDir real;
    writeFile(real / "before.hta", c.page);
    writeFile(real / "cursor.hta", c.page);
    ASSERT_EQ(runTool(real.path(), c.args).exitStatus, 0);
    const std::string expected = diffU(real / "before.hta", real / "cursor.hta");
    for (const bool dryRun : {true, false}) {
      writeFile(page(), c.page);
      std::vector<std::string> args = {"--diff"};
      if (dryRun) args.push_back("-n");
      args.insert(args.end(), c.args.begin(), c.args.end());
      const ToolRun run = runTool(folder.path(), args);
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(run.out.starts_with("--- cursor.hta\n+++ cursor.hta\n")) << run.out;
      EXPECT_EQ(withoutFirstLines(run.out, 2), expected) << (dryRun ? "dry run" : "real run");
      EXPECT_EQ(readFile(page()), dryRun ? c.page : readFile(real / "cursor.hta"));
    }
  }
}

// patch takes the diff back to the page a run leaves, also for a list.
TEST_F(Diff, PatchMakesThePageARunMakes) {
  if (kIsWindows) GTEST_SKIP() << "applied with GNU patch, which Windows lacks";
  const std::string old = linesWithMarkers(50, {2, 25, 49});
  writeFile(page(), old);
  writeFile(folder / "list.tsv", "One\t1\tc1\t32\tcap\timg\nTwo\t2\tc2\t32\tcap\timg\n");
  const ToolRun dry = runTool(folder.path(), {"-n", "--diff", "--from", "list.tsv"});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  writeFile(folder / "change.diff", dry.out);
  ASSERT_EQ(runTool(folder.path(), {"--from", "list.tsv"}).exitStatus, 0);
  const std::string after = readFile(page());
  writeFile(page(), old);
  RunOptions options;
  options.program = "/usr/bin/patch";
  const ToolRun patch = runTool(folder.path(), {"-s", "-p0", "-i", "change.diff"}, options);
  EXPECT_EQ(patch.exitStatus, 0) << patch.out << patch.err;
  EXPECT_EQ(readFile(page()), after);
}

TEST_F(Diff, OfAPageWithoutMarkerIsEmpty) {
  writeFile(page(), "<p>no marker</p>\n");
  for (const char* dryRun : {"--diff", "-n"}) {
    const ToolRun run =
        runTool(folder.path(), {"--diff", dryRun, "Hand", "1", "c", "32", "cap", "img"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, console("addcursor: cursor.hta holds no marker <!--new-->; nothing was "
                               "added and the page was left as it was\n"));
  }
  // Nothing but the diff goes to standard output, not even the words for a
  // page that cannot be opened.
  std::filesystem::remove(page());
  const ToolRun missing = runTool(folder.path(), {"--diff", "Hand", "1", "c", "32", "cap", "img"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with(console("addcursor: cannot open cursor.hta: ")))
      << missing.err;
}

// A folder's name is written in the file lines as GNU diff writes it,
// quoted where it holds a space, a quote, a backslash, a control character
// or a byte beyond ASCII, so that patch finds the page; unquoted, patch
// reads a space as the end of the name, and a control character would
// reach the terminal.
TEST_F(Diff, NamesAFolderAsDiffDoesSoThatPatchFindsThePage) {
  if (kIsWindows) GTEST_SKIP() << "compared with GNU diff and patch, which Windows lacks";
  const std::string old = "a\n<!--new-->\nb\n";
  const std::vector<std::string> fields = {"Hand", "1", "c", "32", "cap", "img.svg"};
  const struct {
    const char* what;
    std::string name;
  } folders[] = {
      {"a space", "my gallery"},     {"a backslash", "back\\slash"},
      {"quotes", "say \"hi\""},      {"a tab", "tab\there"},
      {"a line feed", "line\nfeed"}, {"an escape sequence", "esc\x1b[2J"},
      {"UTF-8", "caf\xc3\xa9"},      {"nothing to quote", "plain-name.d"},
  };
  for (const auto& [what, name] : folders) {
    SCOPED_TRACE(what);
    const TempDir here;
    std::filesystem::create_directory(here / name);
    writeFile(here / name / "cursor.hta", old);
    const ToolRun run = runTool(here.path(), {"-n", "--diff", "-C", name, fields[0], fields[1],
                                              fields[2], fields[3], fields[4], fields[5]});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    RunOptions asDiff;
    asDiff.program = "/usr/bin/diff";
    const ToolRun reference =
        runTool(here.path(), {"-u", name + "/cursor.hta", "/dev/null"}, asDiff);
    const std::string fileLine = reference.out.substr(0, reference.out.find('\t'));
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), fileLine);
    writeFile(here / "change.diff", run.out);
    RunOptions asPatch;
    asPatch.program = "/usr/bin/patch";
    const ToolRun patch = runTool(here.path(), {"-s", "-p0", "-i", "change.diff"}, asPatch);
    EXPECT_EQ(patch.exitStatus, 0) << patch.out << patch.err;
    EXPECT_EQ(readFile(here / name / "cursor.hta"), "a\n" + entryFor(fields) + "\nb\n");
  }
}

// The page is named as the user would type it; on Windows, the diff's
// lines end as the page's do, not in CR LF.
TEST_F(Diff, NamesThePageAsGivenAndKeepsItsLineEnds) {
  std::filesystem::create_directory(folder / "gallery");
  writeFile(folder / "gallery" / "cursor.hta", "a\n<!--new-->\nb\n");
  const ToolRun run = runTool(
      folder.path(), {"-n", "--diff", "-C", "gallery", "Hand", "1", "c", "32", "cap", "img.svg"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> fields = {"Hand", "1", "c", "32", "cap", "img.svg"};
  EXPECT_EQ(run.out, "--- gallery/cursor.hta\n+++ gallery/cursor.hta\n@@ -1,3 +1,3 @@\n a\n-" +
                         kMarkerText + "\n+" + entryFor(fields) + "\n b\n");
}

}  // namespace

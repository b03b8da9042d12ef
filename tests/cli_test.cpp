// Runs the real binary in a fresh folder per case and checks its console
// output byte for byte, its status, the page and what else is in the folder.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/platform.h"
#include "support/run_tool.h"

namespace {

using namespace std::string_literals;

// Builds the console echo expected before any search result: the first field after "cur name:",
// then the fixed marker and the entry made from all the fields. It reads args[0], so it needs at
// least one field; six empty fields give "cur name:\n" followed by the Find and Replace lines.
std::string header(const std::vector<std::string>& args) {
  return "cur name:" + args[0] + "\nFind:    <!--new-->\nReplace: " + entryFor(args) + "\n";
}

std::string fortyLinePage(const std::string& twelfthLine) {
  std::string page;
  for (int line = 1; line <= 40; ++line) {
    page += line == 12 ? twelfthLine : "<p>line " + std::to_string(line) + "</p>";
    page += "\n";
  }
  return page;
}

// Runs the tool with default options in the fixture's fresh folder.
class Cli : public PageFolder {
 protected:
  ToolRun run(const std::vector<std::string>& args) { return runTool(folder.path(), args); }
};

// The folder check after the run shows that no scratch or backup file is left beside the page.
TEST_F(Cli, TypicalRunReplacesTheMarkerOnTheTwelfthLine) {
  writeFile(page(), fortyLinePage(kMarkerText));
  const auto args = plainArgs();
  const ToolRun result = run(args);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, console(header(args) + "\n@found at Line  <11>"));
  EXPECT_EQ(result.err, console(""));
  EXPECT_EQ(readFile(page()), fortyLinePage(entryFor(args)));
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

// The second run uses kind "2" and the others "1", so the entries differ in more than their names.
// The report stays at <1> on every run, so the text each entry puts before its marker must add no
// line break.
TEST_F(Cli, EntriesPileUpInRunOrder) {
  writeFile(page(), "<body>\n<!--new-->\n</body>\n");
  const std::vector<std::string> names = {"First", "Second", "Third"};
  std::string expected;
  for (const std::string& name : names) {
    auto args = plainArgs(name);
    args[1] = name == "Second" ? "2" : "1";
    const ToolRun result = run(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, console(header(args) + "\n@found at Line  <1>"));
    const std::string entry = entryFor(args);
    // Each entry ends with the marker itself. Dropping its last kMarkerText.size() bytes leaves
    // the part that stays in front of the next run's marker.
    expected += entry.substr(0, entry.size() - kMarkerText.size());
  }
  EXPECT_EQ(readFile(page()), "<body>\n" + expected + kMarkerText + "\n</body>\n");
}

TEST_F(Cli, EveryMarkerIsReplacedAndReported) {
  writeFile(page(), "<!--new-->\nx<!--new-->y<!--new-->z\nend<!--new-->");
  const auto args = plainArgs();
  const std::string entry = entryFor(args);
  const ToolRun result = run(args);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            console(header(args) + "\n@found at Line  <0>\n@found at Line  <1>\n@found at Line  <1>"
                                   "\n@found at Line  <2>"));
  EXPECT_EQ(readFile(page()), entry + "\nx" + entry + "y" + entry + "z\nend" + entry);
}

TEST_F(Cli, MissingPageIsReportedAndLeavesNothingBehind) {
  // Streams that are files are compared with the page before anything is
  // written; a page that does not exist is none of them.
  for (const bool intoFiles : {false, true}) {
    if (intoFiles && kIsWindows) continue;  // redirected by a POSIX shell
    SCOPED_TRACE(intoFiles ? "standard output and error into files" : "into pipes");
    const TempDir streams;
    std::vector<std::string> args = plainArgs();
    RunOptions options;
    if (intoFiles) {
      // The shell's $0 becomes ADDCURSOR_EXE and "$@" becomes the plain fields. exec replaces the
      // shell, so the status and streams seen are the tool's own.
      options.program = "/bin/sh";
      args.insert(args.begin(), {"-c",
                                 "exec \"$0\" \"$@\" >'" + (streams / "out").string() + "' 2>'" +
                                     (streams / "err").string() + "'",
                                 ADDCURSOR_EXE});
    }
    ToolRun result = runTool(folder.path(), args, options);
    if (intoFiles) {
      // With both streams redirected into files, the pipes must carry nothing. The texts are then
      // taken from the files, so the checks below hold for both loops.
      EXPECT_EQ(result.out + result.err, "");
      result.out = readFile(streams / "out");
      result.err = readFile(streams / "err");
    }
    EXPECT_EQ(result.exitStatus, 1);
    // "Arrow" is the first field from plainArgs(), echoed before the failure.
    EXPECT_EQ(result.out, console("cur name:Arrow\n\nCould not open file"));
    const auto saysNotFound = [&](const std::string& reason) {
      return result.err == console("\naddcursor: cannot open cursor.hta: " + reason + "\n");
    };
    // The reason after "cannot open cursor.hta: " is accepted if it matches any text in
    // kFileNotFoundTexts.
    EXPECT_TRUE(std::ranges::any_of(kFileNotFoundTexts, saysNotFound)) << result.err;
    // An empty folder shows that the failed run created no page, scratch file or backup.
    EXPECT_TRUE(listFolder(folder.path()).empty());
  }
}

TEST_F(Cli, PageWithoutMarkerIsLeftUntouched) {
  // The three pages are one with no marker, an empty one, and one holding the marker short by its
  // last character. All three must count as markerless.
  for (const std::string content : {"<html>no marker</html>\n", "", "<!--new-"}) {
    writeFile(page(), content);
    // A rewrite, even with the same bytes, would give the page a new time.
    const auto longAgo = std::chrono::floor<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    // The time is floored to whole seconds before it is set, so the comparison below does not
    // depend on the file system keeping finer stamps.
    std::filesystem::last_write_time(page(), longAgo);
    const auto args = plainArgs();
    const ToolRun result = run(args);
    // Status 3 is kept for a page without a marker. The output then stops after the header, with
    // no "@found" line.
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.out, console(header(args)));
    EXPECT_EQ(result.err, console("addcursor: cursor.hta holds no marker <!--new-->; nothing was "
                                  "added and the page was left as it was\n"));
    EXPECT_EQ(std::filesystem::last_write_time(page()), longAgo) << "the page was rewritten";
    EXPECT_EQ(readFile(page()), content);
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  }
}

TEST_F(Cli, CommandLineMistakesAreRefusedInOneLineAndTouchNothing) {
  const std::string tryHelp = "Try 'addcursor --help' for more information.\n";
  const std::string dashHint =
      "To add an entry whose NAME starts with '-', write -- before it: "
      "addcursor -- NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Counts exclude a leading "--": the "--" case has six words but reports 5. "--verbose" alone
  // reports the unknown option, not the count, and "--foo" with five fields reports only the
  // option. An option error is therefore expected ahead of the argument count.
  const Case cases[] = {
      {{}, "addcursor: 0 arguments given, 6 needed\n" + tryHelp},
      {{"Hand"}, "addcursor: 1 argument given, 6 needed\n" + tryHelp},
      {{"Hand", "1", "c", "32"}, "addcursor: 4 arguments given, 6 needed\n" + tryHelp},
      {{"--", "Hand", "1", "c", "32", "cap"}, "addcursor: 5 arguments given, 6 needed\n" + tryHelp},
      {{"--foo", "1", "c", "32", "cap", "img.svg"},
       "addcursor: unrecognized option '--foo'\n" + dashHint + tryHelp},
      {{"-x", "Hand", "1", "c", "32", "cap", "img.svg"},
       "addcursor: unrecognized option '-x'\n" + dashHint + tryHelp},
      {{"--backup=n", "Hand", "1", "c", "32", "cap", "img.svg"},
       "addcursor: ambiguous argument 'n' for 'backup type'\nValid arguments are:\n"
       "  - 'none', 'off'\n  - 'simple', 'never'\n  - 'existing', 'nil'\n  - 'numbered', 't'\n" +
           tryHelp},
      {{"--from", "list.tsv", "Hand", "1", "c", "32", "cap", "img.svg"},
       "addcursor: --from takes the fields from its list; 6 arguments given besides\n" + tryHelp},
      {{"--verbose"}, "addcursor: unrecognized option '--verbose'\n" + dashHint + tryHelp},
  };
  // The page holds a marker, so any case the tool wrongly accepted would change it and fail the
  // checks at the end.
  writeFile(page(), "<!--new-->");
  for (const Case& c : cases) {
    const ToolRun result = run(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(result.exitStatus, 2) << shown;
    EXPECT_EQ(result.out, console("")) << shown;
    EXPECT_EQ(result.err, console(c.err)) << shown;
  }
  EXPECT_EQ(readFile(page()), "<!--new-->");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(Cli, HelpAndVersionGoToStandardOutputAndTouchNothing) {
  writeFile(page(), "<!--new-->");
  std::vector<std::vector<std::string>> helps = {
      {"--help"}, {"-h"}, {"--help", "1", "c", "32", "cap", "img.svg"}};
  if (kSlashQuestionMarkIsHelp) helps.push_back({"/?"});
  for (const auto& args : helps) {
    const ToolRun result = run(args);
    EXPECT_EQ(result.exitStatus, 0) << args[0];
    EXPECT_TRUE(result.out.starts_with(
        console("usage: addcursor [OPTION]... [--] NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1\n"
                "  or:  addcursor [OPTION]... --from FILE\n")))
        << result.out;
    EXPECT_EQ(result.err, console(""));
  }
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out,
            console("addcursor " ADDCURSOR_VERSION "\nCopyright (C) 2026 The addcursor project.\n"
                    "License: MIT <https://opensource.org/licenses/MIT>.\n"
                    "This is free software: you are free to change and redistribute "
                    "it.\nThere is NO WARRANTY, to the extent permitted by law.\n"));
  EXPECT_EQ(readFile(page()), "<!--new-->");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(Cli, DoubleDashLetsANameLookLikeAnOption) {
  writeFile(page(), "<!--new-->\n");
  // After the leading "--", a field that looks like an option ("--", "-n") is taken as the NAME.
  const std::vector<std::string> cases[] = {{"--", "Hand", "1", "c", "32", "cap", "img.svg"},
                                            {"--", "--", "2", "c", "32", "cap", "img.svg"},
                                            {"--", "-n", "1", "c", "32", "cap", "img.svg"}};
  std::string entries;
  for (const auto& args : cases) {
    // Each expected entry is built from the words after the first "--", which are the six fields.
    const std::vector<std::string> fields(args.begin() + 1, args.end());
    const ToolRun result = run(args);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, console(header(fields) + "\n@found at Line  <0>"));
    EXPECT_EQ(result.err, console(""));
    const std::string entry = entryFor(fields);
    entries += entry.substr(0, entry.size() - kMarkerText.size());
  }
  EXPECT_EQ(readFile(page()), entries + kMarkerText + "\n");
  // Fields map as NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1. So Hand,1,c,32,cap,img.svg gives
  // showImg('img.svg','32','cap'), with SHOWIMG1 first.
  EXPECT_NE(entries.find("showImg('img.svg','32','cap')"), std::string::npos);
  EXPECT_NE(entries.find(">Hand</a>"), std::string::npos);
  EXPECT_NE(entries.find(">--</a>"), std::string::npos);
}

TEST_F(Cli, ArgumentsAfterTheSixthAreIgnoredWithAWarning) {
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  // "--version" after the six fields is counted as an ignored argument and does not print the
  // version. The warning also switches between "argument ... was" and "arguments ... were".
  const Case cases[] = {
      {{"ignored"}, "addcursor: warning: 1 argument after the sixth field was ignored\n"},
      {{"ignored", "--version"},
       "addcursor: warning: 2 arguments after the sixth field were ignored\n"},
  };
  for (const Case& c : cases) {
    writeFile(page(), "<!--new-->");
    const std::vector<std::string> fields = {"Hand", "1", "c", "32", "cap", "img.svg"};
    std::vector<std::string> args = fields;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun result = run(args);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, console(c.err));
    EXPECT_EQ(result.out, console(header(fields) + "\n@found at Line  <0>"));
    EXPECT_EQ(readFile(page()), entryFor(fields));
  }
}

TEST_F(Cli, EmptyFieldsEchoAnEmptyNameAndMakeAnAnimatedEntry) {
  writeFile(page(), "<!--new-->\n");
  // Six empty strings reach the tool as six present fields, not as missing ones.
  const std::vector<std::string> args(6, "");
  const ToolRun result = run(args);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with(console("cur name:\nFind:")));
  EXPECT_EQ(result.out, console(header(args) + "\n@found at Line  <0>"));
  EXPECT_EQ(readFile(page()), entryFor(args) + "\n");
  // The entry made from all-empty fields carries class="ani".
  EXPECT_NE(entryFor(args).find("class=\"ani\""), std::string::npos);
}

TEST_F(Cli, AUsersOutTxtSurvives) {
  writeFile(page(), "<!--new-->");
  // A file named out.txt in the page's folder must come through with its bytes, and must stay
  // alongside the page.
  writeFile(folder / "out.txt", "my notes");
  EXPECT_EQ(run(plainArgs()).exitStatus, 0);
  EXPECT_EQ(readFile(folder / "out.txt"), "my notes");
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", "out.txt"}));
}

TEST_F(Cli, EveryPageByteOutsideTheMarkerPassesThrough) {
  // The literal is split after "\x1A" because the hex escape would otherwise swallow the "e" and
  // "f" of "eof". The "s" suffix keeps the NUL bytes. Only "\n" counts as a line break, so the
  // lone "\r" does not, and the marker is reported on line <2>.
  const std::string before =
      "crlf\r\nlone\rcr\0nul\x1A"
      "eof\xFF\xFE\r\n"s;
  const std::string after = "\r\n\0\x1A\n\r"s;
  writeFile(page(), before + kMarkerText + after);
  const auto args = plainArgs();
  const ToolRun result = run(args);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, console(header(args) + "\n@found at Line  <2>"));
  EXPECT_EQ(readFile(page()), before + entryFor(args) + after);
}

TEST_F(Cli, MarkersInVeryLongLinesAreFoundWithTheirLineNumbers) {
  // Markers straddle the internal buffer edge, and lines are far longer
  // than any buffer.
  const std::size_t mebibyte = 1 << 20;
  // "first line\n" is 11 bytes. The 'a's then end 4 bytes before offset 1 MiB, so the 10-byte
  // marker starts 4 bytes before that boundary and ends 6 bytes past it.
  std::string page = "first line\n" + std::string(mebibyte - 11 - 4, 'a') + kMarkerText;
  // After 3 MiB of 'b', a second marker follows on the same line <1>, then a third on line <2>.
  page += std::string(3 * mebibyte, 'b') + kMarkerText + "\n" + kMarkerText + "\n";
  writeFile(this->page(), page);
  const auto args = plainArgs();
  const ToolRun result = run(args);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, console(header(args) +
                                "\n@found at Line  <1>\n@found at Line  <1>\n@found at Line  <2>"));
  EXPECT_EQ(readFile(this->page()), withEveryMarkerReplaced(page, entryFor(args)));
}

TEST_F(Cli, LongEntriesAreWrittenWhole) {
  writeFile(page(), "<!--new-->\n");
  // A 3000-byte name and a 2000-byte command push the entry past 5000 bytes. The page must then
  // hold that entry in full.
  auto args = plainArgs(std::string(3000, 'N'));
  args[2] = std::string(2000, 'c');
  const ToolRun result = run(args);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_GT(entryFor(args).size(), 5000u);
  EXPECT_EQ(readFile(page()), entryFor(args) + "\n");
}

TEST_F(Cli, HostileFieldsAreEscapedAndAddNoInsertionPoint) {
  writeFile(page(), "<!--new-->\n");
  // Markers hidden inside fields must be escaped in the entry. After the first run, the page holds
  // exactly one marker, the entry's trailing one.
  const std::vector<std::string> args = {
      "</a><script>x()</script>", "1", "C:\\it's\\<!--new-->", "\"", "&", "<!--new-->"};
  const ToolRun first = run(args);
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_EQ(first.out, console(header(args) + "\n@found at Line  <0>"));
  EXPECT_EQ(countOccurrences(readFile(page()), kMarkerText), 1u);
  // The second run reports a single hit on line <0>. The new entry lands only where the first
  // entry's own marker was.
  const ToolRun second = run(plainArgs());
  EXPECT_EQ(second.out, console(header(plainArgs()) + "\n@found at Line  <0>"));
  EXPECT_EQ(readFile(page()), entryFor(args).substr(0, entryFor(args).size() - kMarkerText.size()) +
                                  entryFor(plainArgs()) + "\n");
}

}  // namespace

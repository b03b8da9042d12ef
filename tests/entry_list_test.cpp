// A list of entries (--from) against as many single runs: the page the
// list leaves must be, byte for byte, the page the single runs leave, one
// after another in the list's order, and its console output what theirs
// was, with the "Find:" line told once. Lists are generated with the fields
// that once broke a run: the marker's text, empty fields, text beyond
// ASCII, control characters, quotes, very long fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/entry_lists.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/platform.h"
#include "support/run_tool.h"

namespace {

using Fields = std::vector<std::string>;

const std::vector<std::string>& fieldPool() {
  static const std::vector<std::string> pool = {
      "Arrow",
      "",
      "<!--new-->",
      "a<!--new-->b<!--new",
      "new-->",
      "Fl\xC3\xA8"
      "che \xE7\x9F\xA2\xE5\x8D\xB0 \xF0\x9F\x90\xB1",
      "C:\\Cursors\\it's \"here\" & <there>",
      "\x1B[31mred\x1B[0m",
      "x\ry",
      " 1",
      "\xE2\x80\xA8",
      std::string(3000, 'L'),
      std::string(1500, '\\'),
  };
  return pool;
}

// count entries, each field drawn from the pool (KIND mostly 1 or 2).
std::vector<Fields> generatedList(unsigned seed, std::size_t count) {
  std::mt19937 random(seed);
  const auto& pool = fieldPool();
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::vector<Fields> list;
  for (std::size_t n = 0; n < count; ++n) {
    Fields fields;
    for (int field = 0; field < 6; ++field) fields.push_back(pool[pick(random)]);
    if (random() % 3 != 0) fields[1] = random() % 2 == 0 ? "1" : "2";
    list.push_back(fields);
  }
  return list;
}

// What the single runs told, as one run of the list tells it: the "Find:"
// line once, and each later run's echo on a line of its own.
std::string toldOnce(const std::vector<std::string>& outputs) {
  const std::string find = console("Find:    <!--new-->\n");
  std::string told;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    std::string output = outputs[k];
    if (k > 0) {
      output.erase(output.find(find), find.size());
      if (!told.ends_with(console("\n"))) told += console("\n");
    }
    told += output;
  }
  return told;
}

struct Page {
  const char* what;
  std::string bytes;
};

std::vector<Page> pages() {
  std::string forty;
  for (int line = 1; line <= 40; ++line) {
    forty += line == 12 ? kMarkerText : "<p>line " + std::to_string(line) + "</p>";
    forty += "\n";
  }
  return {
      {"a 40-line page", forty},
      {"markers twice on a line, on CR LF lines, and at the end without a line end",
       "<ul>\r\n<!--new--><li>x</li><!--new-->\r\n</ul>\r\n<!--new-->"},
      {"no marker", "<html></html>\n"},
  };
}

class EntryList : public PageFolder {};

TEST_F(EntryList, GivesThePageAndTheOutputOfAsManySingleRunsInItsOrder) {
  struct Shape {
    unsigned seed;
    std::size_t entries;
    std::string lineEnd;
  };
  const Shape shapes[] = {{1, 1, "\n"}, {2, 3, "\r\n"}, {3, 12, "\n"}};
  for (const Page& start : pages()) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(start.what) + ", seed " + std::to_string(shape.seed));
      const std::vector<Fields> list = generatedList(shape.seed, shape.entries);
      const TempDir singles;
      writeFile(singles / "cursor.hta", start.bytes);
      std::vector<std::string> outputs;
      int singleStatus = 0;
      for (const Fields& fields : list) {
        const ToolRun single = runTool(singles.path(), fields);
        outputs.push_back(single.out);
        singleStatus = single.exitStatus;
      }
      writeFile(page(), start.bytes);
      writeFile(folder / "list.tsv", tabSeparated(list, shape.lineEnd));
      const ToolRun batch = runTool(folder.path(), {"--from", "list.tsv"});
      EXPECT_EQ(batch.exitStatus, singleStatus) << batch.err;
      EXPECT_EQ(readFile(page()), readFile(singles / "cursor.hta"));
      EXPECT_EQ(batch.out, toldOnce(outputs));
      EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", "list.tsv"}));
    }
  }
}

// Spreadsheets on Windows write a byte order mark and CR LF; a last line
// may have no line feed. None of it is part of a field.
TEST_F(EntryList, ByteOrderMarkCrLfAndALastLineWithoutLineFeedAreNoPartOfAField) {
  const std::vector<Fields> list = generatedList(4, 2);
  writeFile(page(), "<!--new-->\n");
  writeFile(folder / "plain.tsv", tabSeparated(list, "\n"));
  ASSERT_EQ(runTool(folder.path(), {"--from", "plain.tsv"}).exitStatus, 0);
  const std::string expected = readFile(page());
  std::string windows = "\xEF\xBB\xBF" + tabSeparated(list, "\r\n");
  windows.erase(windows.size() - 2);
  for (const std::string& text : {windows, windows + "\r"}) {
    writeFile(page(), "<!--new-->\n");
    writeFile(folder / "windows.tsv", text);
    const ToolRun run = runTool(folder.path(), {"--from", "windows.tsv"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile(page()), expected);
  }
}

TEST_F(EntryList, StandardInputGivesTheList) {
  if (kIsWindows) GTEST_SKIP() << "redirected by a POSIX shell";
  const std::vector<Fields> list = generatedList(5, 3);
  writeFile(page(), "<!--new-->\n");
  writeFile(folder / "list.tsv", tabSeparated(list, "\n"));
  ASSERT_EQ(runTool(folder.path(), {"--from", "list.tsv"}).exitStatus, 0);
  const std::string expected = readFile(page());
  writeFile(page(), "<!--new-->\n");
  RunOptions options;
  options.program = "/bin/sh";
  const ToolRun run =
      runTool(folder.path(), {"-c", "exec \"$0\" --from - <list.tsv", ADDCURSOR_EXE}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(page()), expected);
}

// Every line is checked before the page is opened: a mistake on the last
// line of a list leaves the page and its folder as they were, and the
// message names the list and the line.
TEST_F(EntryList, AMistakeAnywhereIsRefusedWithItsLineAndTouchesNothing) {
  const std::string good = "Hand\t1\tc\t32\tcap\timg.svg\n";
  struct Case {
    std::string list;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {good + good + "Hand\t1\tc\t32\tcap\n", 2,
       "addcursor: list.tsv:3: 5 fields, 6 needed, separated by tabs; nothing was changed\n"},
      {good + "Hand\t1\tc\t32\tcap\timg.svg\textra\n" + good, 2,
       "addcursor: list.tsv:2: 7 fields, 6 needed, separated by tabs; nothing was changed\n"},
      {good + "\n" + good, 2,
       "addcursor: list.tsv:2: 1 field, 6 needed, separated by tabs; nothing was changed\n"},
      {good + "Hand\t1\tc\t32\tcap\t\xFFimg\n", 2,
       "addcursor: list.tsv:2: SHOWIMG1 is not valid UTF-8: the byte 0xFF (byte 1 of the field) "
       "does not begin a well-formed character; nothing was changed\n"},
      {"H\xC2\x85nd\t1\tc\t32\tcap\timg\n", 2,
       "addcursor: list.tsv:1: NAME holds the control character U+0085 (byte 2 of the field), "
       "which a link text cannot carry; nothing was changed\n"},
      // No command line carries a NUL, so no single run could make the
      // entry, and a link text would show U+FFFD in its place.
      {good + "Ha" + std::string(1, '\0') + "nd\t1\tc\t32\tcap\timg\n", 2,
       "addcursor: list.tsv:2: NAME holds U+0000 (byte 3 of the field), which no command line "
       "can carry; nothing was changed\n"},
      {"Hand\t1\tc" + std::string(1, '\0') + "\t32\tcap\timg\n", 2,
       "addcursor: list.tsv:1: COMMAND holds U+0000 (byte 2 of the field), which no command line "
       "can carry; nothing was changed\n"},
      {"", 2, "addcursor: list.tsv holds no entries; nothing was changed\n"},
      {"\xEF\xBB\xBF", 2, "addcursor: list.tsv holds no entries; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    writeFile(page(), "<!--new-->\n");
    writeFile(folder / "list.tsv", c.list);
    const ToolRun run = runTool(folder.path(), {"--from", "list.tsv"});
    EXPECT_EQ(run.exitStatus, c.status) << c.err;
    EXPECT_EQ(run.out, console(""));
    EXPECT_EQ(run.err, console(c.err));
    EXPECT_EQ(readFile(page()), "<!--new-->\n");
    EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", "list.tsv"}));
  }
}

TEST_F(EntryList, AListThatCannotBeReadIsAnErrorNamingIt) {
  writeFile(page(), "<!--new-->\n");
  const ToolRun missing = runTool(folder.path(), {"--from", "missing.tsv"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, console(""));
  const auto saysNotFound = [&](const std::string& reason) {
    return missing.err ==
           console("addcursor: cannot open missing.tsv: " + reason + "; nothing was changed\n");
  };
  EXPECT_TRUE(std::ranges::any_of(kFileNotFoundTexts, saysNotFound)) << missing.err;
  std::filesystem::create_directory(folder / "folder.tsv");
  const ToolRun aFolder = runTool(folder.path(), {"--from", "folder.tsv"});
  EXPECT_EQ(aFolder.exitStatus, 1);
  EXPECT_NE(aFolder.err.find("folder.tsv"), std::string::npos) << aFolder.err;
  EXPECT_EQ(readFile(page()), "<!--new-->\n");
  if (kIsWindows) return;
  // Standard input is named as such.
  RunOptions options;
  options.program = "/bin/sh";
  const ToolRun empty =
      runTool(folder.path(), {"-c", "exec \"$0\" --from - </dev/null", ADDCURSOR_EXE}, options);
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_EQ(empty.err, "addcursor: standard input holds no entries; nothing was changed\n");
}

}  // namespace

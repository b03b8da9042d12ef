// Text outside ASCII: the same fields give the same page bytes on every
// platform and in any page encoding, and what is not text is refused.

#include <gtest/gtest.h>

#include "base/visible_text.h"
#include "entry/entry.h"
#include "entry/field_text.h"
#include "support/browser_decode.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/run_tool.h"

namespace {

struct TextCase {
  const char* what;
  std::vector<std::string> args;  // NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1
  std::string entry;              // what the page must hold in the marker's place
};

const TextCase kTextCases[] = {
    {"French",
     {"Flèche", "1", "C:\\Curseurs\\flèche.cur", "32", "Sélection", "img/flèche.svg"},
     R"x(<div id="cursornew"><a href="#" onmouseover="showImg('img/fl&#xE8;che.svg','32','S&#xE9;lection')" onmouseout="resetImg()" onclick="javascript:launch('setcursor.cmd C:\\Curseurs\\fl&#xE8;che.cur 1');">Fl&#xE8;che</a> </div><!--new-->)x"},
    {"Cyrillic",
     {"Стрелка", "2", "C:\\Курсоры\\жук.ani", "32", "Подпись", "img/жук.svg"},
     R"x(<div id="cursornew" class="ani"><a href="#" onmouseover="showImg('img/&#x436;&#x443;&#x43A;.svg','32','&#x41F;&#x43E;&#x434;&#x43F;&#x438;&#x441;&#x44C;')" onmouseout="resetImg()" onclick="javascript:launch('setcursor.cmd C:\\&#x41A;&#x443;&#x440;&#x441;&#x43E;&#x440;&#x44B;\\&#x436;&#x443;&#x43A;.ani 2');">&#x421;&#x442;&#x440;&#x435;&#x43B;&#x43A;&#x430;</a> </div><!--new-->)x"},
    // 表 and ソ end in the byte 0x5C in Shift_JIS: no such byte may meet
    // the escaping of the apostrophe and backslash after them.
    {"CJK",
     {"日本語カーソル", "1", "C:\\表'\\矢印.cur", "48", "ソ'\\", "img/矢印.svg"},
     R"x(<div id="cursornew"><a href="#" onmouseover="showImg('img/&#x77E2;&#x5370;.svg','48','&#x30BD;\'\\')" onmouseout="resetImg()" onclick="javascript:launch('setcursor.cmd C:\\&#x8868;\'\\&#x77E2;&#x5370;.cur 1');">&#x65E5;&#x672C;&#x8A9E;&#x30AB;&#x30FC;&#x30BD;&#x30EB;</a> </div><!--new-->)x"},
    {"beyond the Basic Multilingual Plane",
     {"Cat 🐱", "1", "cat.cur", "32", "😀 grin", "img/🐱.svg"},
     R"x(<div id="cursornew"><a href="#" onmouseover="showImg('img/&#x1F431;.svg','32','&#x1F600; grin')" onmouseout="resetImg()" onclick="javascript:launch('setcursor.cmd cat.cur 1');">Cat &#x1F431;</a> </div><!--new-->)x"},
    // An ES5 engine ends a string literal at a raw U+2028 or U+2029, and a
    // reference would decode to the raw character before it sees it.
    {"line and paragraph separators",
     {"x\u2028y", "2", "\u2029", "1", "a\u2028b\u2029c", "i\u2028"},
     R"x(<div id="cursornew" class="ani"><a href="#" onmouseover="showImg('i\u2028','1','a\u2028b\u2029c')" onmouseout="resetImg()" onclick="javascript:launch('setcursor.cmd \u2029 2');">x&#x2028;y</a> </div><!--new-->)x"},
    {"the marker text",
     {"<!--new-->", "1", "<!--new-->", "<!--new-->", "<!--new-->", "<!--new-->"},
     R"x(<div id="cursornew"><a href="#" onmouseover="showImg('&lt;!--new--&gt;','&lt;!--new--&gt;','&lt;!--new--&gt;')" onmouseout="resetImg()" onclick="javascript:launch('setcursor.cmd &lt;!--new--&gt; 1');">&lt;!--new--&gt;</a> </div><!--new-->)x"},
};

const std::string kPage = "<ul>\n<!--new-->\n</ul>\n";

TEST(Text, EachCaseGivesItsPageAndEchoesTheNameAsGiven) {
  for (const TextCase& c : kTextCases) {
    TempDir folder;
    writeFile(folder / "cursor.hta", kPage);
    const ToolRun result = runTool(folder.path(), c.args);
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.err;
    EXPECT_EQ(result.out, console("cur name:" + c.args[0] + "\nFind:    <!--new-->\nReplace: " +
                                  c.entry + "\n\n@found at Line  <1>"))
        << c.what;
    EXPECT_EQ(readFile(folder / "cursor.hta"), "<ul>\n" + c.entry + "\n</ul>\n") << c.what;
  }
}

// Checks the expectations themselves: read as a browser reads them, they
// hand the page's functions exactly the text given, in ASCII alone.
TEST(Text, ExpectedEntriesAreAsciiAndDecodeToTheFields) {
  for (const TextCase& c : kTextCases) {
    for (const unsigned char byte : c.entry) {
      ASSERT_LT(byte, 0x80) << c.what;
    }
    const auto decoded = decodeEntry(c.entry);
    ASSERT_TRUE(decoded.has_value()) << c.what;
    const std::vector<std::string> showImg = {c.args[5], c.args[3], c.args[4]};
    EXPECT_EQ(decoded->showImgArguments, showImg) << c.what;
    const std::string digit = c.args[1] == "1" ? " 1" : " 2";
    EXPECT_EQ(decoded->launchArguments,
              std::vector<std::string>{"setcursor.cmd " + c.args[2] + digit})
        << c.what;
    EXPECT_EQ(decoded->linkText, c.args[0]) << c.what;
    EXPECT_EQ(countOccurrences(c.entry, "<!--new-->"), 1u) << c.what;
  }
}

struct Refusal {
  std::size_t field;  // position in the argument list
  std::string value;
  std::string reason;  // what standard error must say
};

TEST(Text, FieldsThatAreNotTextAreRefusedBeforeAnythingIsTouched) {
  std::vector<Refusal> refusals = {
      // What an unpaired UTF-16 surrogate of a Windows command line is.
      {2, "C:\\\xED\xA0\x80.cur", "COMMAND holds the surrogate U+D800 (byte 4"},
      {0, "a\xC2\x85", "NAME holds the control character U+0085 (byte 2"},
  };
  if (kArgumentsAreBytes) {
    refusals.push_back({0, "\xFF", "NAME is not valid UTF-8: the byte 0xFF (byte 1"});
    refusals.push_back({5, "ok\xE6\x97", "SHOWIMG1 is not valid UTF-8: the byte 0xE6 (byte 3"});
    refusals.push_back({4, "\xC0\xAF", "SHOWIMG3 is not valid UTF-8: the byte 0xC0 (byte 1"});
    refusals.push_back({1, "\x80", "KIND is not valid UTF-8: the byte 0x80 (byte 1"});
  }
  for (const Refusal& r : refusals) {
    TempDir folder;
    writeFile(folder / "cursor.hta", kPage);
    auto args = plainArgs();
    args[r.field] = r.value;
    const ToolRun result = runTool(folder.path(), args);
    EXPECT_EQ(result.exitStatus, 2) << r.reason;
    EXPECT_EQ(result.out, "") << r.reason;
    EXPECT_TRUE(result.err.starts_with("addcursor: " + r.reason)) << result.err;
    EXPECT_NE(result.err.find("nothing was changed"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(folder / "cursor.hta"), kPage);
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
  }
}

// What a message shows of outside text: every character but the controls,
// and no byte that is not UTF-8.
TEST(Text, VisibleTextShowsControlsAndStrayBytesAsHexAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain /tmp/a b", "plain /tmp/a b"},
      {"Fl\xc3\xa8"
       "che \xe6\x97\xa5\xf0\x9f\x96\xb1",
       "Fl\xc3\xa8"
       "che \xe6\x97\xa5\xf0\x9f\x96\xb1"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"\t\n\r\x7f", "\\x09\\x0a\\x0d\\x7f"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},  // C1 shown, NBSP kept
      {"\x9b"
       "2J \xff \xe2\x82",
       "\\x9b2J \\xff \\xe2\\x82"},
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(visibleText(text), shown) << testing::PrintToString(text);
  }
}

TEST(Text, OnlyWellFormedUtf8IsText) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ASCII \x01\x7F", true},
      {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBF", true},  // edges of each length
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},            // U+10000 and U+10FFFF
      {"\xC1\xBF", false},                                    // overlong
      {"\xE0\x9F\xBF", false},                                // overlong
      {"\xF0\x8F\xBF\xBF", false},                            // overlong
      {"\xF4\x90\x80\x80", false},                            // past U+10FFFF
      {"\xED\xBF\xBF", false},                                // a low surrogate
      {"\xBF", false},                                        // a lone continuation
      {"\xE2\x82", false},                                    // cut short
      {"\xE2\x28\xA1", false},                                // broken continuation
      {"\xF8\x88\x80\x80\x80", false},                        // five bytes
  };
  for (const auto& [text, valid] : cases) {
    const EntryFields fields{"n", "1", text, "", "", ""};
    EXPECT_EQ(checkFieldText(fields).ok(), valid) << testing::PrintToString(text);
  }
  // A C1 control can be carried in a script string, not in link text.
  EXPECT_TRUE(checkFieldText(EntryFields{"n", "1", "\xC2\x85", "\xC2\x9F", "", ""}).ok());
  EXPECT_EQ(checkFieldText(EntryFields{"\xC2\x9F", "1", "", "", "", ""}).code(),
            Status::Code::refused);
}

}  // namespace

/*
 * Checks composeEntry, which turns an EntryFields into one entry: the first test compares whole
 * strings for both templates, and the second shows which kind flags pick the plain one. Only a
 * kind of exactly "1" gives a div without class "ani" and a launch ending in 1; any other kind,
 * even "01", " 1" or empty, gives the other template and a 2.
 */
#include "entry/entry.h"

#include <gtest/gtest.h>

namespace {

// Only the kind varies, so any difference between two entries comes from that flag alone.
EntryFields sampleFields(std::string kind) {
  return EntryFields{"Arrow", std::move(kind), "arrow.cur", "32", "48", "arrow.png"};
}

// The exact bytes of both templates, with each field in its place; fields
// with nothing to escape are written unchanged.
TEST(ComposeEntry, EachEntryIsExact) {
  // The last case shows the launch digit is not a copy of the kind: kind "x" is written as 2,
  // while the percent sign, parentheses and slashes pass through unchanged.
  const std::pair<EntryFields, std::string> cases[] = {
      {sampleFields("1"),
       "<div id=\"cursornew\"><a href=\"#\" onmouseover=\"showImg('arrow.png','32','48')\" "
       "onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd arrow.cur "
       "1');\">Arrow</a> </div><!--new-->"},
      {sampleFields("2"),
       "<div id=\"cursornew\" class=\"ani\"><a href=\"#\" "
       "onmouseover=\"showImg('arrow.png','32','48')\" onmouseout=\"resetImg()\" "
       "onclick=\"javascript:launch('setcursor.cmd arrow.cur 2');\">Arrow</a> "
       "</div><!--new-->"},
      {EntryFields{"", "1", "", "", "", ""},
       "<div id=\"cursornew\"><a href=\"#\" onmouseover=\"showImg('','','')\" "
       "onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd  1');\"></a> "
       "</div><!--new-->"},
      {EntryFields{"Fleche noire", "1", "C:/Cursors/arrow.cur", "", "100% (x2)", "arrow-2x.png"},
       "<div id=\"cursornew\"><a href=\"#\" onmouseover=\"showImg('arrow-2x.png','','100% "
       "(x2)')\" onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd "
       "C:/Cursors/arrow.cur 1');\">Fleche noire</a> </div><!--new-->"},
      {EntryFields{"Fleche noire", "x", "C:/Cursors/arrow.cur", "", "100% (x2)", "arrow-2x.png"},
       "<div id=\"cursornew\" class=\"ani\"><a href=\"#\" "
       "onmouseover=\"showImg('arrow-2x.png','','100% (x2)')\" onmouseout=\"resetImg()\" "
       "onclick=\"javascript:launch('setcursor.cmd C:/Cursors/arrow.cur 2');\">Fleche "
       "noire</a> </div><!--new-->"},
  };
  for (const auto& [fields, expected] : cases) {
    EXPECT_EQ(composeEntry(fields), expected)
        << "name '" << fields.entryName << "', kind '" << fields.kindFlag << "'";
  }
}

TEST(ComposeEntry, OnlyTheSingleByteOneIsPlain) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},   {"0", false},  {"2", false}, {"01", false},
      {" 1", false}, {"1 ", false}, {"", false},  {"11", false},
  };
  for (const auto& [kind, plain] : cases) {
    const std::string entry = composeEntry(sampleFields(kind));
    EXPECT_EQ(entry.find("class=\"ani\"") == std::string::npos, plain) << "kind '" << kind << "'";
    // This checks that the launch call agrees with the template chosen above, so kind "11" must
    // give " 2');\">".
    EXPECT_NE(entry.find(plain ? " 1');\">" : " 2');\">"), std::string::npos)
        << "kind '" << kind << "'";
  }
}

}  // namespace

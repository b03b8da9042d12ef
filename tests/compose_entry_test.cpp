/*
 * Checks composeEntry, which turns the six EntryFields into one HTML div for the cursor page.
 * Outputs are compared byte for byte. The KIND field picks between the kPlainEntry and
 * kAnimatedEntry templates, and a template's fixed text plus the field bytes must add up to the
 * entry's length. Fields are placed without escaping, yet the entry holds only its own closing
 * insertion marker.
 */
#include "entry/compose_entry.h"

#include <gtest/gtest.h>

#include "entry/entry_template.h"
#include "support/files.h"

namespace {

// Field order is name, kind, command, showImgArg2, showImgArg3, showImgArg1. showImg receives
// arg1, arg2 and arg3 in that order, giving 'arrow.png','32','48'.
EntryFields sampleFields(std::string kind) {
  return EntryFields{"Arrow", std::move(kind), "arrow.cur", "32", "48", "arrow.png"};
}

TEST(ComposeEntry, PlainEntryIsExact) {
  EXPECT_EQ(composeEntry(sampleFields("1")),
            "<div id=\"cursornew\"><a href=\"#\" onmouseover=\"showImg('arrow.png','32','48')\" "
            "onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd arrow.cur "
            "1');\">Arrow</a> </div><!--new-->");
}

TEST(ComposeEntry, AnimatedEntryIsExact) {
  EXPECT_EQ(composeEntry(sampleFields("2")),
            "<div id=\"cursornew\" class=\"ani\"><a href=\"#\" "
            "onmouseover=\"showImg('arrow.png','32','48')\" onmouseout=\"resetImg()\" "
            "onclick=\"javascript:launch('setcursor.cmd arrow.cur 2');\">Arrow</a> "
            "</div><!--new-->");
}

// Only exactly "1" selects the plain template. Any other KIND, even empty, padded or "11", gives
// the animated class and the flag 2 in the launch call, so the flag written is never the raw
// field.
TEST(ComposeEntry, OnlyTheSingleByteOneIsPlain) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},   {"0", false},  {"2", false}, {"01", false},
      {" 1", false}, {"1 ", false}, {"", false},  {"11", false},
  };
  for (const auto& [kind, plain] : cases) {
    const std::string entry = composeEntry(sampleFields(kind));
    EXPECT_EQ(entry.find("class=\"ani\"") == std::string::npos, plain) << "kind '" << kind << "'";
    EXPECT_NE(entry.find(plain ? " 1');\">" : " 2');\">"), std::string::npos)
        << "kind '" << kind << "'";
  }
}

TEST(ComposeEntry, TemplatesHaveTheirFixedLengths) {
  const auto fixedLength = [](const EntryTemplate& row) {
    return row.opening.size() + row.firstSeparator.size() + row.secondSeparator.size() +
           row.commandText.size() + row.flagText.size() + row.closing.size();
  };
  // The animated template is 12 bytes longer, all of it in the opening: 66 against 54.
  EXPECT_EQ(fixedLength(kPlainEntry), 158u);
  EXPECT_EQ(fixedLength(kAnimatedEntry), 170u);
  EXPECT_EQ(kPlainEntry.opening.size(), 54u);
  EXPECT_EQ(kAnimatedEntry.opening.size(), 66u);
  EXPECT_EQ(kPlainEntry.commandText.size(), 70u);
  EXPECT_TRUE(kPlainEntry.closing.ends_with("<!--new-->"));
}

TEST(ComposeEntry, PlainFieldsAreWrittenUnchangedAndLengthsAdd) {
  // Nothing here needs escaping.
  const EntryFields fields{"Fleche noire", "1",           "C:/Cursors/arrow.cur", "",
                           "100% (x2)",    "arrow-2x.png"};
  const std::string entry = composeEntry(fields);
  for (const std::string* field :
       {&fields.entryName, &fields.commandArgument, &fields.showImgArg3, &fields.showImgArg1}) {
    EXPECT_NE(entry.find(*field), std::string::npos) << *field;
  }
  const std::size_t fieldBytes = fields.entryName.size() + fields.commandArgument.size() +
                                 fields.showImgArg2.size() + fields.showImgArg3.size() +
                                 fields.showImgArg1.size();
  // Here the fields take 12+20+0+9+12 = 53 bytes, so the entry is 211 bytes. KIND adds no bytes,
  // as it only picks the template.
  EXPECT_EQ(entry.size(), 158 + fieldBytes);
  // KIND "x" picks the animated template: 170+53 = 223 bytes.
  EXPECT_EQ(composeEntry(EntryFields{fields.entryName, "x", fields.commandArgument,
                                     fields.showImgArg2, fields.showImgArg3, fields.showImgArg1})
                .size(),
            170 + fieldBytes);
}

TEST(ComposeEntry, EmptyFieldsGiveEmptyStrings) {
  EXPECT_EQ(composeEntry(EntryFields{"", "1", "", "", "", ""}),
            "<div id=\"cursornew\"><a href=\"#\" onmouseover=\"showImg('','','')\" "
            "onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd  1');\"></a> "
            "</div><!--new-->");
}

// Five fields each hold the marker, yet the entry holds it once, at its end. So composeEntry must
// alter marker text inside fields, or a later run would find several insertion points.
TEST(ComposeEntry, MarkerTextInAFieldDoesNotAddAnInsertionPoint) {
  const std::string marker = "<!--new-->";
  const EntryFields fields{marker, "1", marker, marker, marker, marker};
  const std::string entry = composeEntry(fields);
  EXPECT_EQ(countOccurrences(entry, marker), 1u);
  EXPECT_TRUE(entry.ends_with(marker));
}

}  // namespace

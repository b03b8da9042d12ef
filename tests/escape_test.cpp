#include "entry/escape.h"

#include <gtest/gtest.h>

#include "entry/entry.h"
#include "support/browser_decode.h"
#include "support/files.h"

namespace {

using namespace std::string_literals;

// Values that would break the markup or the script strings if written raw.
const std::string kHostileValues[] = {
    "it's",
    "C:\\Cursors\\arrow.cur",
    "say \"hi\"",
    "a & b &amp; c",
    "</a><script>alert(1)</script>",
    "<!--new-->",
    "');alert(1);('",
    "\" onclick=\"alert(1)",
    "line\nbreak\r\nend",
    "nul\0byte"s,
    "tab\tbell\a del\x7F esc\x1B",
    "\\'",
    "\xC3\xA9t\xC3\xA9 \xE2\x80\xA8\xE2\x80\xA9 \xF0\x9F\x90\xB1 \xEF\xBF\xBF",
    "\xE8\xA1\xA8'\\\xE3\x82\xBD\\'",  // Shift_JIS trail bytes 0x5C next to ' and backslash
    "&#39;&quot;&lt;",
    "\\x41\\u0041",
    "",
};

std::string describe(const std::string& value) {
  std::string out;
  for (const unsigned char c : value) {
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(Escaping, EveryFieldRoundTripsThroughABrowsersDecoding) {
  for (const std::string& value : kHostileValues) {
    for (const char* kind : {"1", "2"}) {
      const EntryFields fields{value + "N", kind,        value + "C",
                               value + "2", value + "3", value + "1"};
      const std::string entry = composeEntry(fields);
      for (const unsigned char byte : entry) {
        ASSERT_LT(byte, 0x80) << describe(value);
      }
      const auto decoded = decodeEntry(entry);
      ASSERT_TRUE(decoded.has_value()) << describe(value) << "\n" << describe(entry);
      EXPECT_EQ(decoded->showImgArguments,
                (std::vector<std::string>{value + "1", value + "2", value + "3"}))
          << describe(value);
      const char* digit = std::string_view(kind) == "1" ? " 1" : " 2";
      EXPECT_EQ(decoded->launchArguments,
                (std::vector<std::string>{"setcursor.cmd " + value + "C" + digit}))
          << describe(value);
      // No link text carries a NUL (a browser reads its reference as
      // U+FFFD), and no command line can hold one.
      std::string linkText = value + "N";
      for (std::size_t at; (at = linkText.find('\0')) != std::string::npos;) {
        linkText.replace(at, 1, "\xEF\xBF\xBD");
      }
      EXPECT_EQ(decoded->linkText, linkText) << describe(value);
      EXPECT_EQ(decoded->trailer, " </div><!--new-->") << describe(value);
      EXPECT_EQ(decoded->linkAttributes.size(), 4u) << describe(value);
      EXPECT_EQ(decoded->linkAttributes.at("onmouseout"), "resetImg()");
      EXPECT_EQ(decoded->divAttributes.at("id"), "cursornew");
    }
  }
}

TEST(Escaping, ScriptStringsInAttributesEscapeEachUnsafeCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text 123", "plain text 123"},
      {"'", "\\'"},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\r", "\\r"},
      {std::string(1, '\0'), "\\x00"},
      {"\x1F\x7F", "\\x1F\\x7F"},
      {"\"", "&quot;"},
      {"&", "&amp;"},
      {"<>", "&lt;&gt;"},
      {"\xC3\xA8 \xE6\x97\xA5 \xF0\x9F\x90\xB1", "&#xE8; &#x65E5; &#x1F431;"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      // References to U+0080..U+009F would be read as windows-1252.
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\x80\\x9F&#xA0;"},
      // Never reached in a run, which refuses such fields; never raw.
      {"\xFF\xE6\x97", "&#xFFFD;&#xFFFD;&#xFFFD;"},
  };
  for (const auto& [field, expected] : cases) {
    std::string out;
    appendScriptStringInAttribute(out, field);
    EXPECT_EQ(out, expected) << describe(field);
  }
}

TEST(Escaping, ElementTextEscapesMarkupBytesAndAllButAscii) {
  const std::pair<std::string, std::string> cases[] = {
      {"Arrow (big) 'x' \"y\"", "Arrow (big) 'x' \"y\""},
      {"a & b", "a &amp; b"},
      {"</a><script>", "&lt;/a&gt;&lt;script&gt;"},
      {"back\\slash\nline", "back\\slash\nline"},
      {"cr\r crlf\r\n", "cr&#xD; crlf&#xD;\n"},
      // TAB and LF raw; every other C0 control a reference, never raw.
      {"tab\tlf\n", "tab\tlf\n"},
      {"Arrow\x1B$B", "Arrow&#x1B;$B"},
      {"\x01\x07\x08\x0B\x0C\x0E\x1F", "&#x1;&#x7;&#x8;&#xB;&#xC;&#xE;&#x1F;"},
      {"del\x7F", "del\x7F"},
      {"\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x90\xB1", "&#xE9; &#x2028; &#x1F431;"},
      {"\xFF\xC2\x85", "&#xFFFD;&#xFFFD;"},
  };
  for (const auto& [field, expected] : cases) {
    std::string out;
    appendElementText(out, field);
    EXPECT_EQ(out, expected) << describe(field);
  }
}

// The one marker of an entry is its last bytes, whatever the fields hold,
// so the next run inserts at that one place alone.
TEST(Escaping, HostileFieldsAddNoMarkupAndNoMarker) {
  for (const std::string& value : kHostileValues) {
    for (const char* kind : {"1", "2"}) {
      const std::string entry = composeEntry(EntryFields{value, kind, value, value, value, value});
      EXPECT_EQ(countOccurrences(entry, "<"), 5u) << describe(value);  // div, a, /a, /div, marker
      EXPECT_EQ(countOccurrences(entry, "<!--new-->"), 1u) << describe(value);
      EXPECT_TRUE(entry.ends_with("<!--new-->")) << describe(value);
    }
  }
}

}  // namespace

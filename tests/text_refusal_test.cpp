// The UTF-8 reader and the field check, byte by byte: what is taken as a
// character, what is refused, and that every field is checked.

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "entry/field_text.h"

namespace {

struct Step {
  const char* what;
  std::string bytes;
  char32_t codePoint;  // what the first step reads, where valid
  std::size_t length;
  bool valid;
};

TEST(Utf8Reader, ReadsEachSequenceAndTakesNoOtherByteForPartOfOne) {
  const Step steps[] = {
      {"ASCII", "A", 0x41, 1, true},
      {"two bytes", "\xC3\xA9", 0xE9, 2, true},
      {"three bytes", "\xE6\x97\xA5", 0x65E5, 3, true},
      {"four bytes", "\xF0\x9F\x90\xB1", 0x1F431, 4, true},
      {"the last character", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"a lead byte where a continuation belongs", "\xC3\xC3", 0, 1, false},
      {"Latin-1 text", "\xDE\xF3", 0, 1, false},
      {"a three-byte lead cut by a lead", "\xE2\xC2\x82", 0, 1, false},
      {"a four-byte lead cut by a lead", "\xF0\x9F\xF0\x9F", 0, 1, false},
      {"F8 is no lead", "\xF8\x90\x80\x80", 0, 1, false},
      {"FB is no lead", "\xFB\xBF\xBF\xBF", 0, 1, false},
      {"FF is no lead", "\xFF\xBF\xBF\xBF", 0, 1, false},
      {"a continuation alone", "\x80", 0, 1, false},
      {"an overlong slash", "\xC0\xAF", 0, 1, false},
      {"cut at the end", "\xE6\x97", 0, 1, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 1, false},
      // Its value is kept: what an unpaired surrogate of a Windows command
      // line becomes.
      {"a surrogate", "\xED\xA0\x80", 0xD800, 3, false},
  };
  for (const Step& step : steps) {
    const Utf8Step read = readUtf8(step.bytes);
    EXPECT_EQ(read.valid, step.valid) << step.what;
    EXPECT_EQ(read.length, step.length) << step.what;
    if (step.valid || step.codePoint != 0) {
      EXPECT_EQ(static_cast<std::uint32_t>(read.codePoint),
                static_cast<std::uint32_t>(step.codePoint))
          << step.what;
    }
  }
}

TEST(Utf8Reader, ALeadByteTakenAsAContinuationIsRefused) {
  // "A" then two lead bytes: the second must not count as the first's
  // continuation.
  const EntryFields fields{"A\xC3\xC3", "1", "c", "32", "caption", "img"};
  EXPECT_EQ(checkFieldText(fields).message(),
            "NAME is not valid UTF-8: the byte 0xC3 (byte 2 of the field) does not begin a "
            "well-formed character");
}

TEST(FieldCheck, EachOfTheSixFieldsIsChecked) {
  const std::pair<int, std::string> labels[] = {
      {0, "NAME"}, {1, "KIND"}, {2, "COMMAND"}, {3, "SHOWIMG2"}, {4, "SHOWIMG3"}, {5, "SHOWIMG1"},
  };
  for (const auto& [position, label] : labels) {
    std::string values[] = {"Arrow", "1", "arrow.cur", "32", "caption", "img/arrow.svg"};
    values[position] = "x\xFF";
    const EntryFields fields{values[0], values[1], values[2], values[3], values[4], values[5]};
    EXPECT_EQ(checkFieldText(fields).message(),
              label +
                  " is not valid UTF-8: the byte 0xFF (byte 2 of the field) does not begin a "
                  "well-formed character");
  }
}

}  // namespace

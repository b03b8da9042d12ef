/*
 * Checks each of the six entry fields as text before a run touches anything. Each field is decoded
 * one character at a time, and the first problem found in any field ends the check with a refused
 * Status. The message names the field by its usage label, the offending byte or code point, and
 * where it sits. Only the entry name is also held to what a link text can carry.
 */
#include "entry/field_text.h"

#include <string_view>
#include <utility>

#include "base/hex_digits.h"
#include "base/utf8.h"

namespace {

std::string hexByte(unsigned char byte) {
  std::string text = "0x";
  appendHex(text, byte, 2, HexLetters::upper);
  return text;
}

// Four digits at least, so 0x85 reads U+0085.
std::string codePointName(char32_t codePoint) {
  std::string text = "U+";
  appendHex(text, codePoint, 4, HexLetters::upper);
  return text;
}

Status notText(std::string why) {
  return Status::failure(Status::Code::refused, std::move(why));
}

// Advances by each character's decoded length; an empty field passes at once.
Status checkOne(std::string_view label, std::string_view field, bool isLinkText) {
  for (std::size_t offset = 0; offset < field.size();) {
    const Utf8Step step = readUtf8(field.substr(offset));
    // One-based: a bad first byte at offset 0 reads as "byte 1".
    const std::string where = " (byte " + std::to_string(offset + 1) + " of the field)";
    // Tested before the general invalid case, so a surrogate is named as such rather than reported
    // as a bad byte.
    if (!step.valid && isSurrogate(step.codePoint)) {
      // On Windows an unpaired UTF-16 surrogate; in UTF-8 never valid.
      return notText(std::string(label) + " holds the surrogate " + codePointName(step.codePoint) +
                     where + ", which is not a character of text");
    }
    if (!step.valid) {
      return notText(std::string(label) + " is not valid UTF-8: the byte " +
                     hexByte(static_cast<unsigned char>(field[offset])) + where +
                     " does not begin a well-formed character");
    }
    // Only a list can hold a NUL: no command line carries one, so no run
    // of the fields could make such an entry, and a link text shows U+FFFD.
    if (step.codePoint == 0) {
      return notText(std::string(label) + " holds U+0000" + where +
                     ", which no command line can carry");
    }
    // C1 controls, U+0080 to U+009F.
    if (isLinkText && step.codePoint >= 0x80 && step.codePoint <= 0x9F) {
      return notText(std::string(label) + " holds the control character " +
                     codePointName(step.codePoint) + where + ", which a link text cannot carry");
    }
    offset += step.length;
  }
  return Status::success();
}

}  // namespace

Status checkFieldText(const EntryFields& fields) {
  const struct {
    std::string_view label;
    const std::string& field;
  } all[] = {
      {"NAME", fields.entryName},          {"KIND", fields.kindFlag},
      {"COMMAND", fields.commandArgument}, {"SHOWIMG2", fields.showImgArg2},
      {"SHOWIMG3", fields.showImgArg3},    {"SHOWIMG1", fields.showImgArg1},
  };
  for (const auto& [label, field] : all) {
    // The name is picked by address, not label; fields are checked in table order, so with several
    // bad fields the NAME one is reported first.
    if (Status status = checkOne(label, field, &field == &fields.entryName); !status.ok()) {
      return status;
    }
  }
  return Status::success();
}

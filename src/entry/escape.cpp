#include "entry/escape.h"

#include "base/hex_digits.h"
#include "base/utf8.h"

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The page's escapes and references have always been written in upper case.
constexpr HexLetters kLetters = HexLetters::upper;

void appendCharacterReference(std::string& out, char32_t codePoint) {
  out += "&#x";
  appendHex(out, codePoint, 1, kLetters);
  out += ';';
}

// Returns false when the byte needs no character reference.
bool appendTextReference(std::string& out, char byte) {
  switch (byte) {
    case '&': out += "&amp;"; return true;
    case '<': out += "&lt;"; return true;
    case '>': out += "&gt;"; return true;
    default: return false;
  }
}

// A raw control is not text the page can be trusted to keep: a browser
// reads every raw CR and CR LF as LF, and an ESC switches a page declared
// ISO-2022-JP into another character set for everything after it. Only
// TAB and LF pass raw; every other C0 control is a reference, which gives
// the character back and leaves the decoder as it was.
bool appendTextByte(std::string& out, char byte) {
  if (static_cast<unsigned char>(byte) < 0x20 && byte != '\t' && byte != '\n') {
    appendCharacterReference(out, static_cast<unsigned char>(byte));
    return true;
  }
  return appendTextReference(out, byte);
}

void appendAttributeByte(std::string& out, char byte) {
  if (byte == '"') {
    out += "&quot;";
  } else if (!appendTextReference(out, byte)) {
    out += byte;
  }
}

void appendScriptAscii(std::string& out, char byte) {
  if (byte == '\\' || byte == '\'') {
    out += '\\';
    out += byte;
  } else if (byte == '\n') {
    out += "\\n";
  } else if (byte == '\r') {
    out += "\\r";
  } else if (isControl(static_cast<unsigned char>(byte))) {
    out += "\\x";
    appendHex(out, static_cast<unsigned char>(byte), 2, kLetters);
  } else {
    appendAttributeByte(out, byte);
  }
}

// A browser maps references to U+0080..U+009F onto windows-1252 characters,
// and an ES5 engine ends a string literal at a raw U+2028 or U+2029, so
// those take script escapes; every other character a reference.
void appendScriptCharacter(std::string& out, char32_t codePoint) {
  if (codePoint <= 0x9F) {
    out += "\\x";
    appendHex(out, codePoint, 2, kLetters);
  } else if (codePoint == 0x2028 || codePoint == 0x2029) {
    out += "\\u";
    appendHex(out, codePoint, 4, kLetters);
  } else {
    appendCharacterReference(out, codePoint);
  }
}

}  // namespace

void appendScriptStringInAttribute(std::string& out, std::string_view field) {
  while (!field.empty()) {
    const Utf8Step step = readUtf8(field);
    field.remove_prefix(step.length);
    if (!step.valid) {
      appendCharacterReference(out, kReplacementCharacter);
    } else if (step.codePoint < 0x80) {
      appendScriptAscii(out, static_cast<char>(step.codePoint));
    } else {
      appendScriptCharacter(out, step.codePoint);
    }
  }
}

void appendElementText(std::string& out, std::string_view field) {
  while (!field.empty()) {
    const Utf8Step step = readUtf8(field);
    field.remove_prefix(step.length);
    if (step.valid && step.codePoint < 0x80) {
      const char byte = static_cast<char>(step.codePoint);
      if (!appendTextByte(out, byte)) {
        out += byte;
      }
    } else {
      // No reference gives a C1 control back in text; checkFieldText
      // refuses a name that holds one.
      const bool exact = step.valid && !isControl(step.codePoint);
      appendCharacterReference(out, exact ? step.codePoint : kReplacementCharacter);
    }
  }
}

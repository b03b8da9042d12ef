#include "entry/escape.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Returns false when the byte needs no character reference.
bool appendTextReference(std::string& out, char byte) {
  switch (byte) {
    case '&': out += "&amp;"; return true;
    case '<': out += "&lt;"; return true;
    case '>': out += "&gt;"; return true;
    default: return false;
  }
}

void appendAttributeByte(std::string& out, char byte) {
  if (byte == '"') {
    out += "&quot;";
  } else if (!appendTextReference(out, byte)) {
    out += byte;
  }
}

bool isAsciiControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

void appendScriptStringInAttribute(std::string& out, std::string_view field) {
  for (const char byte : field) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\\' || byte == '\'') {
      out += '\\';
      out += byte;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (isAsciiControl(code)) {
      out += "\\x";
      out += kHexDigits[code >> 4];
      out += kHexDigits[code & 0x0F];
    } else {
      appendAttributeByte(out, byte);
    }
  }
}

void appendElementText(std::string& out, std::string_view field) {
  for (const char byte : field) {
    if (!appendTextReference(out, byte)) {
      out += byte;
    }
  }
}

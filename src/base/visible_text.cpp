/*
 * Makes outside text printable by reading it one UTF-8 step at a time, writing every byte of an
 * invalid step or a control character as \xHH and copying every other step unchanged.
 */
#include "base/visible_text.h"

#include "base/hex_digits.h"
#include "base/utf8.h"

namespace {

void appendBytesAsHex(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    out += "\\x";
    appendHex(out, static_cast<unsigned char>(c), 2, HexLetters::lower);
  }
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Step step = readUtf8(text.substr(offset));
    const std::string_view bytes = text.substr(offset, step.length);
    // An encoded surrogate is a three-byte invalid step, so all three bytes are escaped.
    if (!step.valid || isControl(step.codePoint)) {
      appendBytesAsHex(shown, bytes);
    } else {
      shown += bytes;
    }
    offset += step.length;
  }
  return shown;
}

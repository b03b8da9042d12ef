#include "base/visible_text.h"

#include "base/utf8.h"

namespace {

bool isControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

void appendBytesAsHex(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
  }
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Step step = readUtf8(text.substr(offset));
    const std::string_view bytes = text.substr(offset, step.length);
    if (!step.valid || isControl(step.codePoint)) {
      appendBytesAsHex(shown, bytes);
    } else {
      shown += bytes;
    }
    offset += step.length;
  }
  return shown;
}

/*
 * Converts between Windows' UTF-16 and UTF-8. toUtf8 pairs surrogates and encodes by hand, so an
 * unpaired surrogate goes through appendUtf8 as its own three-byte form, while toUtf16 leaves
 * decoding to MultiByteToWideChar.
 */
#include "base/wide_text_windows.h"

#include <windows.h>

#include "base/utf8.h"

std::string toUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = wide[i];
    const bool highThenLow = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() &&
                             wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
    if (highThenLow) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, unit);
  }
  return out;
}

std::wstring toUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

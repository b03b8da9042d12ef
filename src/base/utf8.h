#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One step of reading UTF-8: the code point at the front of the text and
// how many bytes it took. A byte that does not start a well-formed
// sequence (a stray continuation byte, a cut or overlong sequence, anything
// past U+10FFFF) is an invalid step of one byte, so a reader can report it
// or step over it. An encoded surrogate is an invalid step of three bytes
// that keeps its value: it is how an unpaired UTF-16 surrogate of a Windows
// command line reaches the common code.
struct Utf8Step {
  char32_t codePoint = 0;
  std::size_t length = 1;
  bool valid = false;
};

// text must not be empty.
Utf8Step readUtf8(std::string_view text);

void appendUtf8(std::string& out, char32_t codePoint);

inline bool isSurrogate(char32_t codePoint) {
  return codePoint >= 0xD800 && codePoint <= 0xDFFF;
}

// C0, DEL and C1: the characters that make a terminal act (a message must
// show them as bytes) and that the page's text cannot carry raw.
inline bool isControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

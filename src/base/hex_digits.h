#pragma once

// Hexadecimal numbers as the program writes them: in the page's escapes and
// character references (upper case, as the entries always had them), in
// messages, and in names. One writer, so that each place says only which
// letters and how many digits.

#include <cstdint>
#include <string>

enum class HexLetters { lower, upper };

constexpr char hexDigit(unsigned value, HexLetters letters) {
  return (letters == HexLetters::upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

// value in hexadecimal, padded with zeros to at least minimumDigits digits.
inline void appendHex(std::string& out, std::uint32_t value, int minimumDigits,
                      HexLetters letters) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = hexDigit(value, letters);
    value >>= 4;
  } while (value != 0 || count < minimumDigits);
  while (count > 0) out += digits[--count];
}

#pragma once

// The names of the replacement's scratch files, on every platform: a fixed
// prefix made of the file's own name and the program's tag, then twelve
// lowercase hexadecimal digits: ten random ones and two that check them.
// The sweep takes only a name of exactly that form for a leftover, so a
// file of the user's that merely starts with the prefix
// (".notes.txt.tag-backup", say) is never taken for one: no one
// types a check by hand.
//
// A scratch file about to take the target's place is renamed first to its
// held form, the same name with '~' in place of the '-' before the digits
// (of the same length, so a name that fits still fits). A held name may
// give a file that held the target's name: the old file swapped out, or
// the new one swapped back, either of which may carry another program's
// change. The sweep never removes one; only a fresh name is sure to give
// nothing but a scratch file that never held the target's name.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/hex_digits.h"

inline constexpr std::size_t kScratchRandomBytes = 5;

// ".<file>.<tag>-", in the platform's characters; the tag is ASCII.
template <typename Char>
std::basic_string<Char> scratchPrefix(std::basic_string_view<Char> fileBase, std::string_view tag) {
  std::basic_string<Char> prefix(1, Char('.'));
  prefix += fileBase;
  prefix += Char('.');
  for (const char c : tag) prefix += Char(c);
  prefix += Char('-');
  return prefix;
}

// The two digits after the random ones: a byte that mixes every random
// byte with its position, so no run of one digit, counting or word checks.
inline unsigned char scratchCheck(const std::array<unsigned char, kScratchRandomBytes>& bytes) {
  unsigned check = 0xa5;
  for (const unsigned char byte : bytes) check = (check * 31 + byte) & 0xff;
  return static_cast<unsigned char>(check);
}

template <typename Char>
std::basic_string<Char> scratchSuffix(const std::array<unsigned char, kScratchRandomBytes>& bytes) {
  std::basic_string<Char> suffix;
  const auto append = [&](unsigned char byte) {
    suffix += Char(hexDigit(byte >> 4, HexLetters::lower));
    suffix += Char(hexDigit(byte, HexLetters::lower));
  };
  for (const unsigned char byte : bytes) append(byte);
  append(scratchCheck(bytes));
  return suffix;
}

inline constexpr char kHeldMark = '~';

enum class ScratchForm { fresh, held };

// The held form of a fresh scratch name of the prefix.
template <typename Char>
std::basic_string<Char> heldFormOf(std::basic_string_view<Char> freshName,
                                   std::basic_string_view<Char> prefix) {
  std::basic_string<Char> held(freshName);
  held[prefix.size() - 1] = Char(kHeldMark);
  return held;
}

// Whether name is a scratch name of the (fresh) prefix, fresh or held,
// checked.
template <typename Char>
std::optional<ScratchForm> scratchFormOf(std::basic_string_view<Char> name,
                                         std::basic_string_view<Char> prefix) {
  constexpr std::size_t kLength = 2 * (kScratchRandomBytes + 1);
  const std::basic_string_view<Char> stem = prefix.substr(0, prefix.size() - 1);
  if (!name.starts_with(stem) || name.size() != prefix.size() + kLength) return std::nullopt;
  const Char separator = name[stem.size()];
  const ScratchForm form = separator == Char(kHeldMark) ? ScratchForm::held : ScratchForm::fresh;
  if (separator != prefix.back() && form != ScratchForm::held) return std::nullopt;
  std::array<unsigned char, kScratchRandomBytes + 1> bytes{};
  for (std::size_t i = 0; i < kLength; ++i) {
    const Char c = name[prefix.size() + i];
    unsigned digit = 0;
    if (c >= Char('0') && c <= Char('9')) {
      digit = static_cast<unsigned>(c - Char('0'));
    } else if (c >= Char('a') && c <= Char('f')) {
      digit = static_cast<unsigned>(c - Char('a')) + 10;
    } else {
      return std::nullopt;
    }
    bytes[i / 2] = static_cast<unsigned char>(bytes[i / 2] << 4 | digit);
  }
  std::array<unsigned char, kScratchRandomBytes> random{};
  for (std::size_t i = 0; i < kScratchRandomBytes; ++i) random[i] = bytes[i];
  if (scratchCheck(random) != bytes[kScratchRandomBytes]) return std::nullopt;
  return form;
}

// A fresh scratch name: one the sweep may take for a leftover.
template <typename Char>
bool isScratchName(std::basic_string_view<Char> name, std::basic_string_view<Char> prefix) {
  return scratchFormOf(name, prefix) == ScratchForm::fresh;
}

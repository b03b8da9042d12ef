#pragma once

// The name a file is moved aside to on Windows while its new version takes
// its name: of the scratch files' form (scratch_name.h), the same prefix
// and twelve hexadecimal digits, but with check digits that no scratch
// file has: each of the two is fifteen less the scratch file's. So the
// sweep never takes the old file for a leftover of its own, and a run that
// finds no file at the name can tell the old file it has to put back.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "replace/scratch_name.h"

// The name with its last two digits turned into the other form's check.
template <typename Char>
std::basic_string<Char> withOtherCheck(std::basic_string_view<Char> name) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::basic_string<Char> other(name);
  for (std::size_t i = other.size() < 2 ? 0 : other.size() - 2; i < other.size(); ++i) {
    const std::size_t digit = kDigits.find(static_cast<char>(other[i]));
    if (digit != std::string_view::npos) other[i] = Char(kDigits[15 - digit]);
  }
  return other;
}

template <typename Char>
std::basic_string<Char> asideSuffix(const std::array<unsigned char, kScratchRandomBytes>& bytes) {
  const std::basic_string<Char> suffix = scratchSuffix<Char>(bytes);
  return withOtherCheck<Char>(suffix);
}

template <typename Char>
bool isAsideName(std::basic_string_view<Char> name, std::basic_string_view<Char> prefix) {
  const std::basic_string<Char> asScratch = withOtherCheck(name);
  return isScratchName<Char>(asScratch, prefix);
}

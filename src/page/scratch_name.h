#pragma once

// The names of the replacement's scratch files, on every platform: a fixed
// prefix made of the page's own name, then a random part of fixed length
// drawn from a fixed alphabet that each platform's generator chooses. Only a
// name of exactly that form is a leftover to sweep: a name of the user's
// that merely starts with the prefix is never taken for one.

#include <cstddef>
#include <string>
#include <string_view>

// ".<page>.addcursor-", in the platform's characters.
template <typename Char>
std::basic_string<Char> scratchPrefix(std::basic_string_view<Char> pageBase) {
  std::basic_string<Char> prefix(1, Char('.'));
  prefix += pageBase;
  for (const char c : std::string_view(".addcursor-")) {
    prefix += Char(c);
  }
  return prefix;
}

template <typename Char>
bool isScratchName(std::basic_string_view<Char> name, std::basic_string_view<Char> prefix,
                   std::basic_string_view<Char> alphabet, std::size_t randomLength) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + randomLength) {
    return false;
  }
  return name.substr(prefix.size()).find_first_not_of(alphabet) == name.npos;
}

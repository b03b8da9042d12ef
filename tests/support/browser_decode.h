#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A small model of what a browser does with an entry: turn CR and CR LF
// into LF, tokenise the markup,
// decode character references in attribute values and text, and parse the
// event handlers' single-quoted script strings. Anything it does not
// understand is reported as a failure, never guessed at.

std::string decodeCharacterReferences(std::string_view text);

// Parses `name('a','b',...)` followed by nothing but an optional ';'.
std::optional<std::vector<std::string>> parseScriptCall(std::string_view code,
                                                        std::string_view name);

struct DecodedEntry {
  std::map<std::string, std::string> divAttributes;  // decoded values
  std::map<std::string, std::string> linkAttributes;
  std::vector<std::string> showImgArguments;
  std::vector<std::string> launchArguments;
  std::string linkText;
  std::string trailer;  // everything after the link's end tag
};

// Fails unless the entry is exactly one div holding one link with text,
// followed by the closing markup.
std::optional<DecodedEntry> decodeEntry(std::string_view entry);

#pragma once

#include <string_view>

// The fixed texts of one entry variant. The fields are inserted between
// them in the order opening, showImg 1, 2, 3, command text, command
// argument, flag text, name, closing.
struct EntryTemplate {
  std::string_view opening;
  std::string_view firstSeparator;
  std::string_view secondSeparator;
  std::string_view commandText;
  std::string_view flagText;
  std::string_view closing;
};

// Only the exact one-byte flag "1" selects the plain entry; anything else,
// the empty flag included, is animated. Existing scripts rely on this.
const EntryTemplate& templateForKind(std::string_view kindFlag);

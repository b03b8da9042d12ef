#pragma once

// Lists of entries as --from reads them, and what their entries put in a
// marker's place, written out here independently of the tool.

#include <string>
#include <vector>

// One line an entry, its fields separated by tabs, each line ended so.
std::string tabSeparated(const std::vector<std::vector<std::string>>& entries,
                         const std::string& lineEnd = "\n");

// A list of plain entries of these names (plainArgs' other fields).
struct PlainList {
  std::string text;
  // The entries one after another, the marker after the last: what a run
  // of the list puts in each marker's place.
  std::string inserted;
};
PlainList plainList(const std::vector<std::string>& names);

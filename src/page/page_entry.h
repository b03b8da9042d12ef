#pragma once

#include <string>

// One entry as the page pass takes it: the markup it inserts, and the name
// its report echoes.
struct PageEntry {
  std::string name;
  std::string markup;
};

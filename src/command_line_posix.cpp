#include "command_line.h"

// "/?" is an ordinary NAME here: a path-like word, not an option.
bool isPlatformHelpOption(std::string_view) {
  return false;
}

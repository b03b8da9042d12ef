#include "command_line.h"

// Windows' own commands answer "/?" with their help.
bool isPlatformHelpOption(std::string_view argument) {
  return argument == "/?";
}

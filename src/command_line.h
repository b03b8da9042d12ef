#pragma once

#include <span>
#include <string>
#include <string_view>

#include "entry/entry.h"

// What the process was asked to do. Six or more arguments are always the
// six positional fields, so no call that worked before changes meaning;
// the options exist only as a lone argument.
struct CommandLine {
  enum class Action { addEntry, showHelp, showVersion, usageError };
  Action action = Action::usageError;
  EntryFields fields;
};

// arguments[0] is the program name.
CommandLine parseCommandLine(std::span<const std::string> arguments);

extern const std::string_view kUsageText;
extern const std::string_view kVersionText;

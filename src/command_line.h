#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "entry/entry.h"

// What the process was asked to do. The six fields are positional; a first
// argument that looks like an option is one, so that a typo or another
// tool's option is refused instead of becoming a NAME with the fields
// shifted. "--" first lets a NAME start with "-".
struct CommandLine {
  enum class Action { addEntry, showHelp, showVersion, usageError };
  Action action = Action::usageError;
  EntryFields fields;
  // Arguments after the sixth field, which are ignored.
  std::size_t ignoredArguments = 0;
  // For usageError: what is wrong, in one line, and an optional hint.
  std::string problem;
  std::string hint;
};

// arguments[0] is the program name.
CommandLine parseCommandLine(std::span<const std::string> arguments);

extern const std::string_view kUsageText;
extern const std::string_view kVersionText;
extern const std::string_view kTryHelpText;

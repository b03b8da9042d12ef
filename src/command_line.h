#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "entry/entry.h"
#include "replace/replacement_settings.h"

// What the process was asked to do. Options come first, as GNU's tools
// take them: short ones may be clustered (-bn), a long one may be cut to
// any prefix that names it alone (--dry), and a value follows "=" or comes
// as the next argument (-C DIR, -CDIR, --directory=DIR). The first
// argument that is no option, or "--", ends them: the six fields follow,
// whatever they look like, so that a typo or another tool's option is
// refused instead of becoming a NAME with the fields shifted.
struct CommandLine {
  enum class Action { addEntry, showHelp, showVersion, usageError };
  Action action = Action::usageError;
  EntryFields fields;
  // --from FILE: the entries come from this list ("-": standard input).
  std::optional<std::string> list;
  // Arguments after the sixth field, which are ignored.
  std::size_t ignoredArguments = 0;
  // -C DIR: the folder to work in, as given (several joined, as git joins
  // them); empty for the current one.
  std::string folder;
  // The page as the user would type it: cursor.hta, or DIR/cursor.hta.
  std::string pagePath;
  BackupSettings backup;
  bool dryRun = false;
  bool diff = false;
  // For usageError: what is wrong, in one line, and an optional hint.
  std::string problem;
  std::string hint;
};

// What the environment says of backups, as GNU's tools read it: the kind
// of backup that -b and --backup without a value make (VERSION_CONTROL),
// and the suffix of a simple backup (SIMPLE_BACKUP_SUFFIX).
struct BackupEnvironment {
  std::optional<std::string> versionControl;
  std::optional<std::string> simpleBackupSuffix;
};

// arguments[0] is the program name.
CommandLine parseCommandLine(std::span<const std::string> arguments,
                             const BackupEnvironment& environment = {});

#pragma once

// The backup options' values as GNU's cp, mv and install read them: the
// CONTROL words of --backup and VERSION_CONTROL, and the suffix of -S and
// SIMPLE_BACKUP_SUFFIX.

#include <optional>
#include <string>
#include <string_view>

#include "replace/replacement_settings.h"

// A value read, or the usage problem that kept it from being read.
template <typename T>
struct Reading {
  std::optional<T> value;
  std::string problem;  // in one line
  std::string hint;     // the lines that follow it
};

// The kind a CONTROL word names: none/off, numbered/t, existing/nil,
// simple/never, or any prefix that names one kind alone ("nu", but not
// "n"). An unknown or ambiguous word is a problem worded as GNU words it,
// naming where the word came from: "backup type" for --backup=CONTROL,
// "$VERSION_CONTROL" for the environment.
Reading<BackupSettings::Kind> readBackupControl(std::string_view word, std::string_view source);

// The suffix given with -S, refused where it would not name a file beside
// the page: empty (the page itself), or holding a folder separator (and on
// Windows a stream's colon, or a dot or space at the end, which Windows
// drops from a name).
Reading<std::string> readBackupSuffix(std::string_view suffix);

// The suffix when -S is not given: SIMPLE_BACKUP_SUFFIX where it is a
// suffix readBackupSuffix takes, else "~", as GNU's tools quietly do.
std::string defaultBackupSuffix(const std::optional<std::string>& fromEnvironment);

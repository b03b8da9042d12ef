#pragma once

// The entries a run adds: the command line's six fields, or the lines of
// its list. All are read and checked before the page is opened, so that a
// mistake anywhere in a list touches nothing.

#include <vector>

#include "base/expected.h"
#include "command_line.h"
#include "entry/entry.h"

// A field that is not text, or a list line of another number of fields,
// fails with Status::Code::refused; a list that cannot be read with
// Status::Code::failed. Each message ends by saying nothing was changed.
Expected<std::vector<EntryFields>> entriesToAdd(const CommandLine& commandLine);

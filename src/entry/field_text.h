#pragma once

#include "base/status.h"
#include "entry/entry.h"

// Fields are text: UTF-8 on every platform. A field that is not, one that
// holds a NUL (which a list can, a command line never), or a name that
// holds a character no link text can carry exactly (a C1 control), would
// reach the page as something other than what was given, so the run is
// refused before anything is touched. Fails with Status::Code::refused
// and why, naming the field as the usage names it.
Status checkFieldText(const EntryFields& fields);

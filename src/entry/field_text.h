#pragma once

#include <optional>
#include <string>

#include "entry/entry.h"

// Fields are text: UTF-8 on every platform. A field that is not, or a name
// that holds a character no link text can carry exactly (a C1 control),
// would reach the page as something other than what was given, so the run
// is refused before anything is touched. Returns why, naming the field as
// the usage names it, or nothing when every field is fine.
std::optional<std::string> checkFieldText(const EntryFields& fields);

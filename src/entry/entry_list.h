#pragma once

// A list of entries, one a line, as `paste` and every spreadsheet's
// tab-separated export write it: the six fields of the command line, in
// its order, separated by tabs.

#include <string_view>
#include <vector>

#include "base/expected.h"
#include "entry/entry.h"

// The entries of the list, in its order. Text is UTF-8; a CR before a
// line's end is dropped (a list written on Windows), as is a byte order
// mark before the first line (a spreadsheet's UTF-8 export); a last line
// without a line feed counts. A line of another number of fields, or with a
// field that is not text, fails with Status::Code::refused, saying where as
// "<shownName>:<line>: "; so does a list without a line.
Expected<std::vector<EntryFields>> parseEntryList(std::string_view text,
                                                  std::string_view shownName);

#pragma once

#include <string>

#include "entry/entry_fields.h"

// The markup that the page rewrite inserts at each marker: a div holding one
// link whose events call the page's showImg, resetImg and launch, ending
// with the marker so the next run inserts after it. Pure: no I/O.
std::string composeEntry(const EntryFields& fields);

#pragma once

// The names in a folder that begin with a prefix: where the sweep looks
// for leftovers, and a run for the files moved aside from a name.

#include <string>
#include <vector>

#include "base/expected.h"

Expected<std::vector<std::wstring>> namesBeginningWith(const std::wstring& folder,
                                                       const std::wstring& prefix);

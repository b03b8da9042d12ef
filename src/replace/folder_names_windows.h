#pragma once

// The names in a folder of either form of a scratch file's name of the
// (fresh) prefix (scratch_name.h): where the sweep looks for leftovers,
// and a run for the files moved aside from a name.

#include <string>
#include <vector>

#include "replace/replacement.h"

ReplaceExpected<std::vector<std::wstring>> scratchNamesIn(const std::wstring& folder,
                                                          const std::wstring& prefix);

#pragma once

// The names in a folder of either form of a scratch file's name of the
// (fresh) prefix (scratch_name.h): where the sweep looks for leftovers,
// and a run for the files moved aside from a name.

#include <string>
#include <vector>

#include "replace/replacement.h"

// The names in the folder that match the pattern (FindFirstFileW's).
ReplaceExpected<std::vector<std::wstring>> namesIn(const std::wstring& folder,
                                                   const std::wstring& pattern);
ReplaceExpected<std::vector<std::wstring>> scratchNamesIn(const std::wstring& folder,
                                                          const std::wstring& prefix);

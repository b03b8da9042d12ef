#pragma once

// The forms of a scratch file's name beside a target, as the tests see
// them: stated here, not taken from the library.

#include <string>

// ".<target>.replace-" or "~" then twelve lowercase hexadecimal digits.
bool isFreshScratchName(const std::string& name, const std::string& target,
                        const std::string& tag = "replace");
bool isHeldScratchName(const std::string& name, const std::string& target,
                       const std::string& tag = "replace");

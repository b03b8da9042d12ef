/*
 * Checks a name against a scratch form: a prefix built from the target and tag, then exactly
 * twelve lowercase hexadecimal digits.
 */
#include "support/scratch_names.h"

#include <algorithm>

namespace {

bool hasForm(const std::string& name, const std::string& prefix) {
  // The size is checked first, so eleven digits, thirteen digits or any uppercase digit fails. The
  // fresh and held forms differ only in the prefix's last character.
  return name.size() == prefix.size() + 12 && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool isFreshScratchName(const std::string& name, const std::string& target,
                        const std::string& tag) {
  return hasForm(name, "." + target + "." + tag + "-");
}

bool isHeldScratchName(const std::string& name, const std::string& target, const std::string& tag) {
  return hasForm(name, "." + target + "." + tag + "~");
}

#include "replace/backup_name.h"

#include <algorithm>

namespace {

// The digits of a numbered backup of base ("<base>.~N~", N without a
// leading zero), as GNU's tools read them; empty where name is none.
std::string_view backupDigitsOf(std::string_view name, std::string_view base) {
  if (name.size() < base.size() + 4 || !name.starts_with(base) ||
      name.substr(base.size(), 2) != ".~" || name.back() != '~') {
    return {};
  }
  const std::string_view digits = name.substr(base.size() + 2, name.size() - base.size() - 3);
  if (digits.front() == '0') return {};
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  return digits;
}

// Compared as numbers of any length: the longer is the larger.
bool lessThan(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// One more than digits, of any length.
std::string nextNumber(std::string_view digits) {
  std::string next(digits);
  for (auto at = next.rbegin(); at != next.rend(); ++at) {
    if (*at != '9') {
      ++*at;
      return next;
    }
    *at = '0';
  }
  return "1" + next;
}

}  // namespace

std::string backupNameFor(std::string_view base, const BackupSettings& backup,
                          const std::vector<std::string>& names) {
  if (backup.kind == BackupSettings::Kind::none) return {};
  std::string_view highest;
  for (const std::string& name : names) {
    const std::string_view digits = backupDigitsOf(name, base);
    if (lessThan(highest, digits)) highest = digits;
  }
  const bool numbered = backup.kind == BackupSettings::Kind::numbered ||
                        (backup.kind == BackupSettings::Kind::existing && !highest.empty());
  if (!numbered) return std::string(base) + backup.suffix;
  return std::string(base) + ".~" + nextNumber(highest.empty() ? "0" : highest) + "~";
}

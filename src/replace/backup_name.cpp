#include "replace/backup_name.h"

#include <algorithm>
#include <limits>

std::uint64_t backupNumberOf(std::string_view name, std::string_view base) {
  if (name.size() < base.size() + 4 || !name.starts_with(base) ||
      name.substr(base.size(), 2) != ".~" || name.back() != '~') {
    return 0;
  }
  std::uint64_t number = 0;
  for (const char c : name.substr(base.size() + 2, name.size() - base.size() - 3)) {
    if (c < '0' || c > '9' || number > std::numeric_limits<std::uint64_t>::max() / 10 - 1) {
      return 0;
    }
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

std::string backupNameFor(std::string_view base, const BackupSettings& backup,
                          const std::vector<std::string>& names) {
  if (backup.kind == BackupSettings::Kind::none) return {};
  std::uint64_t highest = 0;
  for (const std::string& name : names) highest = std::max(highest, backupNumberOf(name, base));
  const bool numbered = backup.kind == BackupSettings::Kind::numbered ||
                        (backup.kind == BackupSettings::Kind::existing && highest > 0);
  if (!numbered) return std::string(base) + backup.suffix;
  return std::string(base) + ".~" + std::to_string(highest + 1) + "~";
}

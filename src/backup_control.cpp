/*
 * Reads the backup options' values into Readings. A CONTROL word matches a table entry exactly or
 * by a prefix that names a single kind, and a suffix is checked against the platform's separators
 * and against characters dropped at the end of a name. defaultBackupSuffix runs the environment's
 * suffix through the same check, so both sources obey one rule.
 */
#include "backup_control.h"

#include <algorithm>

namespace {

using Kind = BackupSettings::Kind;

// Pairs a word with the kind it names; every kind has two words.
struct ControlWord {
  std::string_view word;
  Kind kind;
};

// In the order GNU lists them.
constexpr ControlWord kControlWords[] = {
    {"none", Kind::none},         {"off", Kind::none},          {"simple", Kind::simple},
    {"never", Kind::simple},      {"existing", Kind::existing}, {"nil", Kind::existing},
    {"numbered", Kind::numbered}, {"t", Kind::numbered},
};

constexpr std::string_view kValidControls =
    "Valid arguments are:\n"
    "  - 'none', 'off'\n"
    "  - 'simple', 'never'\n"
    "  - 'existing', 'nil'\n"
    "  - 'numbered', 't'";

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\:";
constexpr std::string_view kDroppedAtTheEnd = ". ";
#else
constexpr std::string_view kSeparators = "/";
constexpr std::string_view kDroppedAtTheEnd = "";
#endif

}  // namespace

Reading<Kind> readBackupControl(std::string_view word, std::string_view source) {
  std::optional<Kind> found;
  bool ambiguous = false;
  for (const ControlWord& control : kControlWords) {
    // An exact match returns at once, before any prefix is weighed.
    if (control.word == word) return {control.kind, {}, {}};
    if (!control.word.starts_with(word)) continue;
    // A word is ambiguous only when its matches name different kinds. "n" matches none, never, nil
    // and numbered, which name four kinds, so it is ambiguous. "nu" matches only numbered. An
    // empty word is a prefix of every entry, so it is ambiguous too.
    ambiguous = ambiguous || (found && *found != control.kind);
    found = control.kind;
  }
  if (found && !ambiguous) return {found, {}, {}};
  return {std::nullopt,
          std::string(ambiguous ? "ambiguous" : "invalid") + " argument '" + std::string(word) +
              "' for '" + std::string(source) + "'",
          std::string(kValidControls)};
}

Reading<std::string> readBackupSuffix(std::string_view suffix) {
  const auto refused = [&](std::string why) {
    return Reading<std::string>{
        std::nullopt, "invalid suffix '" + std::string(suffix) + "': " + std::move(why), {}};
  };
  // The empty check comes first because the test on `suffix.back()` below needs at least one
  // character.
  if (suffix.empty()) return refused("the backup would be the page itself");
  if (suffix.find_first_of(kSeparators) != std::string_view::npos) {
    return refused("a backup is kept beside the page, under the page's name and the suffix");
  }
  // On POSIX kDroppedAtTheEnd is empty, so this test never refuses anything.
  if (kDroppedAtTheEnd.find(suffix.back()) != std::string_view::npos) {
    return refused("Windows drops a dot or space at the end of a name");
  }
  return {std::string(suffix), {}, {}};
}

std::string defaultBackupSuffix(const std::optional<std::string>& fromEnvironment) {
  // An environment value is used only where readBackupSuffix would accept it; otherwise the
  // default is "~" and no problem is reported.
  if (fromEnvironment && readBackupSuffix(*fromEnvironment).value) return *fromEnvironment;
  return "~";
}

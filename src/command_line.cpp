#include "command_line.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "backup_control.h"
#include "base/visible_text.h"
#include "page/fixed_names.h"

namespace {

constexpr std::size_t kFieldCount = 6;

// Windows' own commands answer "/?" with their help; elsewhere it is an
// ordinary NAME, a path-like word. A Windows path may use either slash.
#ifdef _WIN32
constexpr bool kSlashQuestionMarkIsHelp = true;
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kSlashQuestionMarkIsHelp = false;
constexpr bool kBackslashSeparates = false;
#endif

enum class Option { backup, diff, directory, dryRun, from, help, suffix, version };
// A short option never takes an optional value: -b is --backup alone.
enum class Value { none, required, optional };

struct OptionName {
  std::string_view longName;
  char shortName;  // 0: none
  Value value;
  Option option;
};

// Sorted by long name, as an ambiguous prefix lists them.
constexpr OptionName kOptions[] = {
    {"backup", 'b', Value::optional, Option::backup},
    {"diff", 0, Value::none, Option::diff},
    {"directory", 'C', Value::required, Option::directory},
    {"dry-run", 'n', Value::none, Option::dryRun},
    {"from", 0, Value::required, Option::from},
    {"help", 'h', Value::none, Option::help},
    {"suffix", 'S', Value::required, Option::suffix},
    {"version", 0, Value::none, Option::version},
};

const std::string kDashHint =
    "To add an entry whose NAME starts with '-', write -- before it:"
    " addcursor -- NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1";

CommandLine usageError(std::string problem, std::string hint = {}) {
  CommandLine result;
  result.problem = std::move(problem);
  result.hint = std::move(hint);
  return result;
}

CommandLine asking(CommandLine::Action action) {
  CommandLine result;
  result.action = action;
  return result;
}

bool isSeparator(char c) {
  return c == '/' || (kBackslashSeparates && c == '\\');
}

bool isAbsolute(std::string_view path) {
  return (!path.empty() && isSeparator(path.front())) ||
         (kBackslashSeparates && path.size() >= 2 && path[1] == ':');
}

// A drive alone ("D:") names the folder that drive is in, not its root.
bool isDriveAlone(std::string_view path) {
  return kBackslashSeparates && path.size() == 2 && path[1] == ':';
}

// path and name as the user would join them: with the separator path
// already ends with, or else with the one it uses.
std::string joined(std::string_view path, std::string_view name) {
  std::string result(path);
  if (!result.empty() && !isSeparator(result.back()) && !isDriveAlone(result)) {
    const bool backslashes = kBackslashSeparates && path.find('\\') != std::string_view::npos &&
                             path.find('/') == std::string_view::npos;
    result += backslashes ? '\\' : '/';
  }
  return result + std::string(name);
}

// What the options said, before they are checked together.
struct Given {
  bool backup = false;
  std::optional<std::string> control;  // --backup=CONTROL
  std::optional<std::string> suffix;
  std::string folder;
  std::optional<std::string> list;
  bool dryRun = false;
  bool diff = false;
};

// Takes one option with its value, where it was given one. Returns an
// action that ends the reading (help, version), or nothing.
std::optional<CommandLine::Action> take(Given& given, Option option,
                                        std::optional<std::string> written) {
  std::string value = written.value_or("");
  switch (option) {
    case Option::backup:
      given.backup = true;
      // As GNU's tools: -b after --backup=t still makes numbered backups,
      // and only --backup=CONTROL, even an empty one, changes the kind.
      if (written) given.control = std::move(value);
      break;
    case Option::suffix:
      given.backup = true;  // as GNU's cp: a suffix asks for a backup
      given.suffix = std::move(value);
      break;
    // Each -C is taken from the one before it, as git takes them; "" stays.
    case Option::directory:
      if (isAbsolute(value) || given.folder.empty()) {
        if (!value.empty()) given.folder = std::move(value);
      } else if (!value.empty()) {
        given.folder = joined(given.folder, value);
      }
      break;
    case Option::from: given.list = std::move(value); break;
    case Option::dryRun: given.dryRun = true; break;
    case Option::diff: given.diff = true; break;
    case Option::help: return CommandLine::Action::showHelp;
    case Option::version: return CommandLine::Action::showVersion;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Reads the options at the front of the arguments, one argument at a time.
class OptionReader {
 public:
  explicit OptionReader(std::span<const std::string> arguments) : arguments_(arguments) {}

  // Reads up to the first argument that is no option, or past "--". A
  // command line returned is final: help, the version, or a usage error.
  std::optional<CommandLine> readInto(Given& given);
  std::span<const std::string> rest() const { return arguments_.subspan(next_); }

 private:
  std::optional<CommandLine> readLong(std::string_view argument, Given& given);
  std::optional<CommandLine> readShort(std::string_view argument, Given& given);
  std::optional<std::string> nextArgument() {
    if (next_ == arguments_.size()) return std::nullopt;
    return arguments_[next_++];
  }

  std::span<const std::string> arguments_;
  std::size_t next_ = 0;
};

std::optional<CommandLine> ended(std::optional<CommandLine::Action> action) {
  if (!action) return std::nullopt;
  return asking(*action);
}

std::optional<CommandLine> OptionReader::readInto(Given& given) {
  while (next_ < arguments_.size()) {
    const std::string_view argument = arguments_[next_];
    if (argument == "--") {
      ++next_;
      return std::nullopt;
    }
    if (argument.size() < 2 || argument.front() != '-') return std::nullopt;
    ++next_;
    std::optional<CommandLine> done =
        argument.starts_with("--") ? readLong(argument, given) : readShort(argument, given);
    if (done) return done;
  }
  return std::nullopt;
}

// The option a long name names: exactly, or as the one option it begins.
std::optional<CommandLine> OptionReader::readLong(std::string_view argument, Given& given) {
  const std::string_view body = argument.substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  std::vector<const OptionName*> named;
  for (const OptionName& option : kOptions) {
    if (option.longName == name) named = {&option};
    if (option.longName == name) break;
    if (!name.empty() && option.longName.starts_with(name)) named.push_back(&option);
  }
  if (named.empty()) {
    return usageError("unrecognized option '" + visibleText(argument) + "'", kDashHint);
  }
  if (named.size() > 1) {
    std::string problem = "option '--" + visibleText(name) + "' is ambiguous; possibilities:";
    for (const OptionName* option : named) problem += " '--" + std::string(option->longName) + "'";
    return usageError(problem);
  }
  const OptionName& option = *named.front();
  const std::string shown = "option '--" + std::string(option.longName) + "'";
  if (equals != std::string_view::npos && option.value == Value::none) {
    return usageError(shown + " doesn't allow an argument");
  }
  std::optional<std::string> value;
  if (equals != std::string_view::npos) value = std::string(body.substr(equals + 1));
  if (!value && option.value == Value::required) {
    value = nextArgument();
    if (!value) return usageError(shown + " requires an argument");
  }
  return ended(take(given, option.option, std::move(value)));
}

// A cluster of short options; one that takes a value takes the rest of the
// argument, or the next one.
std::optional<CommandLine> OptionReader::readShort(std::string_view argument, Given& given) {
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const auto option =
        std::find_if(std::begin(kOptions), std::end(kOptions),
                     [&](const OptionName& o) { return o.shortName == argument[at]; });
    if (option == std::end(kOptions)) {
      // As the whole word, where it starts with no option of ours: a
      // mistyped word or another tool's option, as before options came.
      return at == 1 ? usageError("unrecognized option '" + visibleText(argument) + "'", kDashHint)
                     : usageError("invalid option -- '" + visibleText(argument.substr(at, 1)) + "'",
                                  kDashHint);
    }
    if (option->value == Value::required) {
      std::optional<std::string> value = std::string(argument.substr(at + 1));
      if (value->empty()) value = nextArgument();
      if (!value) {
        return usageError("option requires an argument -- '" + std::string(1, argument[at]) + "'");
      }
      return ended(take(given, option->option, std::move(*value)));
    }
    if (std::optional<CommandLine> done = ended(take(given, option->option, std::nullopt))) {
      return done;
    }
  }
  return std::nullopt;
}

std::string countOf(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// The six fields, or with --from none at all.
CommandLine withFields(CommandLine result, std::span<const std::string> fields, bool fromList) {
  if (fromList) {
    if (fields.empty()) return result;
    return usageError("--from takes the fields from its list; " + countOf(fields.size()) +
                      " given besides");
  }
  if (fields.size() < kFieldCount) {
    return usageError(countOf(fields.size()) + " given, " + std::to_string(kFieldCount) +
                      " needed");
  }
  result.fields = EntryFields{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  result.ignoredArguments = fields.size() - kFieldCount;
  return result;
}

// -b, --backup and -S take the kind from --backup=CONTROL, else from
// VERSION_CONTROL, else existing; and the suffix from -S, else from
// SIMPLE_BACKUP_SUFFIX, else ~.
std::optional<CommandLine> readBackup(const Given& given, const BackupEnvironment& environment,
                                      BackupSettings* backup) {
  if (!given.backup) return std::nullopt;
  backup->kind = BackupSettings::Kind::existing;
  // --backup= with nothing after it leaves the kind to VERSION_CONTROL.
  const bool fromOption = given.control && !given.control->empty();
  const std::optional<std::string>& word = fromOption ? given.control : environment.versionControl;
  if (word && !word->empty()) {
    const auto kind = readBackupControl(*word, fromOption ? "backup type" : "$VERSION_CONTROL");
    if (!kind.value) return usageError(kind.problem, kind.hint);
    backup->kind = *kind.value;
  }
  if (!given.suffix) {
    backup->suffix = defaultBackupSuffix(environment.simpleBackupSuffix);
    return std::nullopt;
  }
  const auto suffix = readBackupSuffix(*given.suffix);
  if (!suffix.value) return usageError(suffix.problem, suffix.hint);
  backup->suffix = *suffix.value;
  return std::nullopt;
}

}  // namespace

namespace {

CommandLine readCommandLine(std::span<const std::string> given,
                            const BackupEnvironment& environment, Given& options) {
  if (kSlashQuestionMarkIsHelp && !given.empty() && given.front() == "/?") {
    return asking(CommandLine::Action::showHelp);
  }
  OptionReader reader(given);
  if (std::optional<CommandLine> done = reader.readInto(options)) return std::move(*done);
  CommandLine result = asking(CommandLine::Action::addEntry);
  if (std::optional<CommandLine> refused = readBackup(options, environment, &result.backup)) {
    return std::move(*refused);
  }
  result.list = options.list;
  result.folder = options.folder;
  result.dryRun = options.dryRun;
  result.diff = options.diff;
  return withFields(std::move(result), reader.rest(), options.list.has_value());
}

}  // namespace

// The page is named whatever else the command line says: a run must know
// it to keep a message or the help, which shows the marker, out of it.
CommandLine parseCommandLine(std::span<const std::string> arguments,
                             const BackupEnvironment& environment) {
  Given options;
  CommandLine result =
      readCommandLine(arguments.subspan(arguments.empty() ? 0 : 1), environment, options);
  result.pagePath =
      options.folder.empty() ? std::string(kPageName) : joined(options.folder, kPageName);
  return result;
}

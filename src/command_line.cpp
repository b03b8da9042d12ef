#include "command_line.h"

#include "base/visible_text.h"

const std::string_view kUsageText =
    "usage: addcursor [--] NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1\n"
    "\n"
    "Inserts one cursor entry at every <!--new--> marker of cursor.hta in\n"
    "the current folder. The entry ends with the marker again, so entries\n"
    "pile up in run order.\n"
    "\n"
    "  NAME      the link text of the entry\n"
    "  KIND      1 for a plain entry; anything else makes an animated one\n"
    "  COMMAND   written after \"setcursor.cmd \" in the launch call\n"
    "  SHOWIMG2  second argument of the showImg call\n"
    "  SHOWIMG3  third argument of the showImg call\n"
    "  SHOWIMG1  first argument of the showImg call\n"
    "\n"
    "A first argument -- ends the options, so that a NAME may start with -.\n"
    "Arguments after the sixth field are ignored, with a warning.\n"
    "\n"
    "Fields are UTF-8 text; a field that is not is refused (status 2).\n"
    "Characters outside ASCII are written into the page as character\n"
    "references, so the page may use any ASCII-compatible encoding.\n"
    "\n"
    "Exit status: 0 entry added, 1 error (page unchanged), 2 usage,\n"
    "3 the page holds no marker (page unchanged), 4 entry added, but the\n"
    "change may not survive a power cut (the folder could not be synced).\n"
    "Warnings on standard error leave the status as it is: the page's other\n"
    "names keep the old page, a permission bit the system would not keep,\n"
    "a change another program made during the replacement may be lost.\n"
    "A signal that ends the run before the replacement leaves the page and\n"
    "no scratch file; one after it is held until the run ends.\n"
    "\n"
    "  addcursor --help       show this text (also -h)\n"
    "  addcursor --version    show the version\n";

const std::string_view kVersionText =
    "addcursor " ADDCURSOR_VERSION
    "\n"
    "Copyright (C) 2026 The addcursor project.\n"
    "License: MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

const std::string_view kTryHelpText = "Try 'addcursor --help' for more information.\n";

namespace {

constexpr std::size_t kFieldCount = 6;

// Windows' own commands answer "/?" with their help; elsewhere it is an
// ordinary NAME, a path-like word.
#ifdef _WIN32
constexpr bool kSlashQuestionMarkIsHelp = true;
#else
constexpr bool kSlashQuestionMarkIsHelp = false;
#endif

std::string countOf(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

CommandLine usageError(std::string problem, std::string hint = {}) {
  CommandLine result;
  result.problem = std::move(problem);
  result.hint = std::move(hint);
  return result;
}

CommandLine entryFrom(std::span<const std::string> fields) {
  if (fields.size() < kFieldCount) {
    return usageError(countOf(fields.size()) + " given, " + std::to_string(kFieldCount) +
                      " needed");
  }
  CommandLine result;
  result.action = CommandLine::Action::addEntry;
  result.fields = EntryFields{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  result.ignoredArguments = fields.size() - kFieldCount;
  return result;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments) {
  const std::span<const std::string> given = arguments.subspan(arguments.empty() ? 0 : 1);
  if (given.empty()) {
    return entryFrom(given);
  }
  // Only the first argument can be an option: the fields after it may be
  // anything, and a lone "-" is a NAME.
  const std::string_view first = given.front();
  if (first == "--") {
    return entryFrom(given.subspan(1));
  }
  if (first == "--help" || first == "-h" || (kSlashQuestionMarkIsHelp && first == "/?")) {
    CommandLine result;
    result.action = CommandLine::Action::showHelp;
    return result;
  }
  if (first == "--version") {
    CommandLine result;
    result.action = CommandLine::Action::showVersion;
    return result;
  }
  if (first.size() > 1 && first.front() == '-') {
    return usageError("unrecognized option '" + visibleText(first) + "'",
                      "To add an entry whose NAME starts with '-', write -- before it:"
                      " addcursor -- NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1");
  }
  return entryFrom(given);
}

#include "command_line.h"

const std::string_view kUsageText =
    "usage: addcursor NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1\n"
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
    "  addcursor --help       show this text\n"
    "  addcursor --version    show the version\n";

const std::string_view kVersionText = "addcursor " ADDCURSOR_VERSION "\n";

CommandLine parseCommandLine(std::span<const std::string> arguments) {
  CommandLine result;
  if (arguments.size() == 2) {
    const std::string_view only = arguments[1];
    if (only == "--help" || only == "-h") {
      result.action = CommandLine::Action::showHelp;
    } else if (only == "--version") {
      result.action = CommandLine::Action::showVersion;
    }
    return result;
  }
  if (arguments.size() < 7) {
    return result;
  }
  // Arguments after the sixth are ignored.
  result.action = CommandLine::Action::addEntry;
  result.fields = EntryFields{arguments[1], arguments[2], arguments[3],
                              arguments[4], arguments[5], arguments[6]};
  return result;
}

/*
 * Gathers the entries to add, either from a list read through readProgramInput and parseEntryList
 * or from the command line's checked fields, and ends every failure message with "; nothing was
 * changed".
 */
#include "run_entries.h"

#include "entry/entry_list.h"
#include "entry/field_text.h"
#include "process/program_input.h"

namespace {

Status withNothingChanged(const Status& failure) {
  return Status::failure(failure.code(), failure.message() + "; nothing was changed");
}

Expected<std::vector<EntryFields>> listed(const std::string& list) {
  const Expected<std::string> text = readProgramInput(list);
  if (!text.ok()) return withNothingChanged(text.status());
  // A list named "-" is read from standard input, so parse messages call it "standard input"
  // rather than "-".
  Expected<std::vector<EntryFields>> entries =
      parseEntryList(*text, list == "-" ? "standard input" : list);
  if (!entries.ok()) return withNothingChanged(entries.status());
  return entries;
}

}  // namespace

Expected<std::vector<EntryFields>> entriesToAdd(const CommandLine& commandLine) {
  if (commandLine.list) return listed(*commandLine.list);
  if (const Status text = checkFieldText(commandLine.fields); !text.ok()) {
    return withNothingChanged(text);
  }
  return std::vector<EntryFields>{commandLine.fields};
}

/*
 * Builds one entry's markup by putting the chosen template's fixed texts between the escaped
 * fields. The three showImg arguments and the command argument are escaped as script strings
 * inside an attribute, and the name as element text.
 */
#include "entry/compose_entry.h"

#include "entry/entry_template.h"
#include "entry/escape.h"

std::string composeEntry(const EntryFields& fields) {
  const EntryTemplate& row = templateForKind(fields.kindFlag);
  std::string entry;
  entry.reserve(row.opening.size() + 256);
  entry += row.opening;
  appendScriptStringInAttribute(entry, fields.showImgArg1);
  entry += row.firstSeparator;
  appendScriptStringInAttribute(entry, fields.showImgArg2);
  entry += row.secondSeparator;
  appendScriptStringInAttribute(entry, fields.showImgArg3);
  entry += row.commandText;
  appendScriptStringInAttribute(entry, fields.commandArgument);
  entry += row.flagText;
  appendElementText(entry, fields.entryName);
  entry += row.closing;
  return entry;
}

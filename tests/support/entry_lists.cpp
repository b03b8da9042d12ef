/*
 * Builds the text of a --from list and the markup its run should insert, both from entryFor's
 * reference markup rather than from the tool's code.
 */
#include "support/entry_lists.h"

#include "support/entry_reference.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"

std::string tabSeparated(const std::vector<std::vector<std::string>>& entries,
                         const std::string& lineEnd) {
  std::string text;
  for (const std::vector<std::string>& fields : entries) {
    // Fields are joined by tabs with none before the first, so {"a","b"} gives "a\tb", and an
    // empty row gives only the line end.
    for (std::size_t k = 0; k < fields.size(); ++k) text += (k > 0 ? "\t" : "") + fields[k];
    text += lineEnd;
  }
  return text;
}

PlainList plainList(const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> entries;
  std::string inserted;
  for (const std::string& name : names) {
    entries.push_back(plainArgs(name));
    const std::string entry = entryFor(entries.back());
    // Each entry ends with the marker, so cutting it off and adding one marker after the last
    // models all entries landing before one marker.
    inserted += entry.substr(0, entry.size() - kMarkerText.size());
  }
  return {tabSeparated(entries), inserted + kMarkerText};
}

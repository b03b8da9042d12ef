/*
 * Splits a tab-separated list into entries. parseEntryList cuts the text into lines numbered from
 * 1, entryOf splits each line on tabs and checks its six fields with checkFieldText, and refusedAt
 * puts the name and line number before each refusal. The first refused line ends the parse.
 */
#include "entry/entry_list.h"

#include <string>

#include "entry/field_text.h"

namespace {

constexpr std::size_t kFieldCount = 6;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Status refusedAt(std::string_view shownName, std::size_t line, const std::string& why) {
  return Status::failure(Status::Code::refused,
                         std::string(shownName) + ":" + std::to_string(line) + ": " + why);
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  // When no tab is left, tab - start overflows and substr clamps it to the line's end. So an empty
  // line gives one empty field, and "a\t" gives two: "a" and "".
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

Expected<EntryFields> entryOf(std::string_view line, std::string_view shownName,
                              std::size_t number) {
  const std::vector<std::string_view> fields = fieldsOf(line);
  if (fields.size() != kFieldCount) {
    return refusedAt(shownName, number,
                     std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                         ", " + std::to_string(kFieldCount) + " needed, separated by tabs");
  }
  EntryFields entry{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                    std::string(fields[3]), std::string(fields[4]), std::string(fields[5])};
  if (const Status text = checkFieldText(entry); !text.ok()) {
    return refusedAt(shownName, number, text.message());
  }
  return entry;
}

}  // namespace

Expected<std::vector<EntryFields>> parseEntryList(std::string_view text,
                                                  std::string_view shownName) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<EntryFields> entries;
  // The loop stops once the text is used up, so a final LF adds no line: "a\n" is one line.
  // "a\n\n" has a second, empty line, which has one field and is refused.
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    Expected<EntryFields> entry = entryOf(line, shownName, number);
    if (!entry.ok()) return entry.status();
    entries.push_back(std::move(*entry));
  }
  // Empty text, or a byte order mark alone, reaches here without reading a line.
  if (entries.empty()) {
    return Status::failure(Status::Code::refused, std::string(shownName) + " holds no entries");
  }
  return entries;
}

#include "entry/entry.h"

#include <string_view>

#include "entry/escape.h"

namespace {

// The fixed texts of one entry variant. The fields are inserted between
// them in the order opening, showImg 1, 2, 3, command text, command
// argument, flag text, name, closing.
struct EntryTemplate {
  std::string_view opening;
  std::string_view firstSeparator;
  std::string_view secondSeparator;
  std::string_view commandText;
  std::string_view flagText;
  std::string_view closing;
};

constexpr std::string_view kSeparator = "','";
constexpr std::string_view kCommandText =
    "')\" onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd ";
// Every entry ends with the marker, so the next run inserts after it.
constexpr std::string_view kClosing = "</a> </div><!--new-->";

constexpr EntryTemplate kPlainEntry = {
    "<div id=\"cursornew\"><a href=\"#\" onmouseover=\"showImg('",
    kSeparator,
    kSeparator,
    kCommandText,
    " 1');\">",
    kClosing,
};

constexpr EntryTemplate kAnimatedEntry = {
    "<div id=\"cursornew\" class=\"ani\"><a href=\"#\" onmouseover=\"showImg('",
    kSeparator,
    kSeparator,
    kCommandText,
    " 2');\">",
    kClosing,
};

// Only the exact one-byte flag "1" selects the plain entry; anything else,
// the empty flag included, is animated. Existing scripts rely on this.
const EntryTemplate& templateForKind(std::string_view kindFlag) {
  return kindFlag == "1" ? kPlainEntry : kAnimatedEntry;
}

}  // namespace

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

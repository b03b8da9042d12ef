/*
 * Holds the fixed texts of the two entry variants. They differ only in the div's class and the
 * number that ends the launch call, and templateForKind chooses between them by exact comparison
 * with "1".
 */
#include "entry/entry_template.h"

namespace {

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

}  // namespace

// A flag such as "01" or "1 " selects the animated entry.
const EntryTemplate& templateForKind(std::string_view kindFlag) {
  return kindFlag == "1" ? kPlainEntry : kAnimatedEntry;
}

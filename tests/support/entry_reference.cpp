/*
 * Writes the markup a run should insert for six fields, escaping each for where it lands: a
 * single-quoted script string inside a double-quoted attribute, or the link's text. A wrong count
 * or a field outside printable ASCII fails the test and gives an empty string.
 */
#include "support/entry_reference.h"

#include <gtest/gtest.h>

namespace {

// The markup bytes, which take a reference wherever a field lands.
void appendMarkupByte(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
  }
}

// A field between single quotes in a script, inside a double-quoted attribute.
std::string inScriptString(const std::string& field) {
  std::string out;
  for (const char c : field) {
    // A double quote would end the attribute, so it becomes &quot;, which the browser decodes back
    // before the script sees it.
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '"') {
      out += "&quot;";
    } else {
      appendMarkupByte(out, c);
    }
  }
  return out;
}

std::string inElementText(const std::string& field) {
  std::string out;
  for (const char c : field) {
    appendMarkupByte(out, c);
  }
  return out;
}

bool isPrintableAscii(const std::string& field) {
  for (const char c : field) {
    // char may be signed, so bytes above 0x7F come out negative and fail the c < 0x20 test too.
    if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string entryFor(const std::vector<std::string>& args) {
  if (args.size() != 6) {
    ADD_FAILURE() << "entryFor needs six arguments, not " << args.size();
    return {};
  }
  for (const std::string& field : args) {
    if (!isPrintableAscii(field)) {
      ADD_FAILURE() << "entryFor knows only printable ASCII fields: state this entry literally";
      return {};
    }
  }
  // Kind "1" makes a plain entry, with no ani class and " 1" after the command; any other kind
  // gives the class and " 2".
  const bool plain = args[1] == "1";
  return std::string("<div id=\"cursornew\"") + (plain ? "" : " class=\"ani\"") +
         "><a href=\"#\" onmouseover=\"showImg('" + inScriptString(args[5]) + "','" +
         inScriptString(args[3]) + "','" + inScriptString(args[4]) +
         "')\" onmouseout=\"resetImg()\" onclick=\"javascript:launch('setcursor.cmd " +
         inScriptString(args[2]) + (plain ? " 1" : " 2") + "');\">" + inElementText(args[0]) +
         "</a> </div><!--new-->";
}

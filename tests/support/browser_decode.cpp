#include "support/browser_decode.h"

#include <cctype>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses one start tag at the front of text; on success removes it.
std::optional<std::map<std::string, std::string>> takeStartTag(std::string_view& text,
                                                               std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  if (!text.starts_with(open) || text.size() <= open.size() ||
      (text[open.size()] != ' ' && text[open.size()] != '>')) {
    return std::nullopt;
  }
  text.remove_prefix(open.size());
  std::map<std::string, std::string> attributes;
  for (;;) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (text.front() == '>') {
      text.remove_prefix(1);
      return attributes;
    }
    const std::size_t nameEnd = text.find_first_of("= >");
    if (nameEnd == std::string_view::npos || text[nameEnd] != '=' ||
        text.substr(nameEnd + 1, 1) != "\"") {
      return std::nullopt;
    }
    const std::string name(text.substr(0, nameEnd));
    text.remove_prefix(nameEnd + 2);
    const std::size_t valueEnd = text.find('"');
    if (valueEnd == std::string_view::npos || attributes.count(name) != 0) {
      return std::nullopt;
    }
    attributes[name] = decodeCharacterReferences(text.substr(0, valueEnd));
    text.remove_prefix(valueEnd + 1);
  }
}

// Parses a single-quoted script string at the front of code.
std::optional<std::string> takeScriptString(std::string_view& code) {
  if (code.empty() || code.front() != '\'') return std::nullopt;
  code.remove_prefix(1);
  std::string value;
  while (!code.empty()) {
    const char c = code.front();
    code.remove_prefix(1);
    if (c == '\'') return value;
    if (c == '\n' || c == '\r') return std::nullopt;  // unterminated literal
    if (c != '\\') {
      value += c;
      continue;
    }
    if (code.empty()) return std::nullopt;
    const char e = code.front();
    code.remove_prefix(1);
    switch (e) {
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'v': value += '\v'; break;
      case '0': value += '\0'; break;
      case 'x': {
        if (code.size() < 2 || hexValue(code[0]) < 0 || hexValue(code[1]) < 0) return std::nullopt;
        value += static_cast<char>(hexValue(code[0]) * 16 + hexValue(code[1]));
        code.remove_prefix(2);
        break;
      }
      case '\n':
      case '\r': return std::nullopt;  // line continuation: not expected
      default: value += e;             // \\ \' \" and identity escapes
    }
  }
  return std::nullopt;
}

}  // namespace

std::string decodeCharacterReferences(std::string_view text) {
  static const std::map<std::string_view, char> named = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t semicolon = text.find(';', i);
    if (text[i] != '&' || semicolon == std::string_view::npos) {
      out += text[i];
      continue;
    }
    const std::string_view body = text.substr(i + 1, semicolon - i - 1);
    if (const auto it = named.find(body); it != named.end()) {
      out += it->second;
    } else if (body.size() > 1 && body[0] == '#') {
      const bool hex = body[1] == 'x' || body[1] == 'X';
      out += static_cast<char>(
          std::stoi(std::string(body.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
    } else {
      out += text[i];
      continue;
    }
    i = semicolon;
  }
  return out;
}

std::optional<std::vector<std::string>> parseScriptCall(std::string_view code,
                                                        std::string_view name) {
  if (!code.starts_with(name) || code.substr(name.size(), 1) != "(") return std::nullopt;
  code.remove_prefix(name.size() + 1);
  std::vector<std::string> arguments;
  while (!code.starts_with(")")) {
    if (!arguments.empty()) {
      if (!code.starts_with(",")) return std::nullopt;
      code.remove_prefix(1);
    }
    auto argument = takeScriptString(code);
    if (!argument) return std::nullopt;
    arguments.push_back(*argument);
  }
  code.remove_prefix(1);
  if (code == "" || code == ";") return arguments;
  return std::nullopt;
}

std::optional<DecodedEntry> decodeEntry(std::string_view entry) {
  DecodedEntry decoded;
  auto div = takeStartTag(entry, "div");
  auto link = div ? takeStartTag(entry, "a") : std::nullopt;
  if (!link) return std::nullopt;
  decoded.divAttributes = *div;
  decoded.linkAttributes = *link;
  const std::size_t textEnd = entry.find('<');
  if (textEnd == std::string_view::npos || !entry.substr(textEnd).starts_with("</a>")) {
    return std::nullopt;
  }
  decoded.linkText = decodeCharacterReferences(entry.substr(0, textEnd));
  decoded.trailer = std::string(entry.substr(textEnd + 4));

  auto show = parseScriptCall(decoded.linkAttributes["onmouseover"], "showImg");
  std::string_view click = decoded.linkAttributes["onclick"];
  if (!show || !click.starts_with("javascript:")) return std::nullopt;
  click.remove_prefix(11);
  auto launch = parseScriptCall(click, "launch");
  if (!launch) return std::nullopt;
  decoded.showImgArguments = *show;
  decoded.launchArguments = *launch;
  return decoded;
}

/*
 * Decodes one gallery entry as a browser would read it. Newlines are normalised first. The div and
 * a start tags are then parsed into attribute maps with character references resolved, and the
 * link text and what follows it are split off. Finally the onmouseover and onclick values are
 * parsed as calls whose arguments are single-quoted script strings. Each step gives nothing for
 * input outside the narrow shape it accepts, so decodeEntry yields a full DecodedEntry or nothing.
 * Text comes back as UTF-8 built by the local encoder.
 */
#include "support/browser_decode.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// UTF-8 of one code point, written for the tests so that the decoder does
// not lean on the encoder it checks. Surrogates are encoded like any other
// value, as a browser's UTF-16 string would hold them unpaired.
void appendCodePoint(std::string& out, std::uint32_t c) {
  // For example, U+00E9 takes the two-byte branch: 0xC0|3 gives 0xC3, and 0x80|0x29 gives 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What HTML makes of a numeric character reference: 0, surrogates and
// values past U+10FFFF become U+FFFD, and U+0080..U+009F are read as the
// windows-1252 characters of those bytes.
std::uint32_t referencedCharacter(std::uint32_t value) {
  static const std::map<std::uint32_t, std::uint32_t> windows1252 = {
      {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
      {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160},
      {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019},
      {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
      {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153},
      {0x9E, 0x017E}, {0x9F, 0x0178}};
  // numericReference caps overlong values at 0x110000, so they land here and become U+FFFD; any
  // value the table lacks comes back unchanged.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  const auto it = windows1252.find(value);
  return it == windows1252.end() ? value : it->second;
}

// Gives -1 for any character that is not a hex digit, which the callers treat as a failed parse.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses one start tag at the front of text; on success removes it.
std::optional<std::map<std::string, std::string>> takeStartTag(std::string_view& text,
                                                               std::string_view tag) {
  // The tag must be followed by a space or '>', so for tag a the text must begin "<a " or "<a>",
  // and "<abbr" does not match.
  std::string open(1, '<');
  open += tag;
  if (!text.starts_with(open) || text.size() <= open.size() ||
      (text[open.size()] != ' ' && text[open.size()] != '>')) {
    return std::nullopt;
  }
  text.remove_prefix(open.size());
  std::map<std::string, std::string> attributes;
  // Each attribute must be name="value" with double quotes. A bare or single-quoted value, a
  // missing '>', or a repeated name gives nothing.
  for (;;) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (text.front() == '>') {
      text.remove_prefix(1);
      return attributes;
    }
    // A space or '>' found before '=' means an attribute without a value, which is refused.
    const std::size_t nameEnd = text.find_first_of("= >");
    if (nameEnd == std::string_view::npos || text[nameEnd] != '=' ||
        text.substr(nameEnd + 1, 1) != "\"") {
      return std::nullopt;
    }
    const std::string name(text.substr(0, nameEnd));
    // Skips the name, the '=' and the opening quote.
    text.remove_prefix(nameEnd + 2);
    const std::size_t valueEnd = text.find('"');
    if (valueEnd == std::string_view::npos || attributes.count(name) != 0) {
      return std::nullopt;
    }
    // The value ends at the first raw double quote, so a quote can only appear inside it as a
    // character reference, decoded here.
    attributes[name] = decodeCharacterReferences(text.substr(0, valueEnd));
    text.remove_prefix(valueEnd + 1);
  }
}

// Takes exactly `digits` hexadecimal digits from the front of code.
std::optional<std::uint32_t> takeHex(std::string_view& code, std::size_t digits) {
  // Exactly that many digits: with 2 digits, "41" gives 0x41 and "4" alone fails. code is
  // shortened only on success.
  if (code.size() < digits) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = hexValue(code[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  code.remove_prefix(digits);
  return value;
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
    // A raw line break before the closing quote leaves the literal unterminated, which a script
    // engine rejects, so it is refused.
    if (c == '\n' || c == '\r') return std::nullopt;  // unterminated literal
    // An ES5 engine ends a literal at U+2028 and U+2029 as at a line feed.
    if (c == '\xE2' && (code.starts_with("\x80\xA8") || code.starts_with("\x80\xA9"))) {
      return std::nullopt;
    }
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
        const auto unit = takeHex(code, 2);
        if (!unit) return std::nullopt;
        // \xHH names a code point from 0 to 255, written as UTF-8; \xE9, for example, becomes two
        // bytes.
        appendCodePoint(value, *unit);
        break;
      }
      case 'u': {
        auto unit = takeHex(code, 4);
        if (!unit) return std::nullopt;
        // A pair of escaped surrogates is one character.
        if (*unit >= 0xD800 && *unit <= 0xDBFF && code.starts_with("\\u")) {
          std::string_view rest = code.substr(2);
          const auto low = takeHex(rest, 4);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            // rest is kept only when the low half is valid; otherwise the second escape is read
            // again by itself on the next pass.
            code = rest;
          }
        }
        appendCodePoint(value, *unit);
        break;
      }
      case '\n':
      case '\r': return std::nullopt;  // line continuation: not expected
      default: value += e;             // \\ \' \" and identity escapes
    }
  }
  // Reached when the input ends before the closing quote.
  return std::nullopt;
}

}  // namespace

namespace {

// The value of "#123" or "#x7B", capped past U+10FFFF.
std::optional<std::uint32_t> numericReference(std::string_view body) {
  // Needs '#' and at least one more character; "#x" alone is refused once its prefix is removed.
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  const bool hex = body[1] == 'x' || body[1] == 'X';
  body.remove_prefix(hex ? 2 : 1);
  if (body.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : body) {
    const int digit = hex ? hexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    // The cap keeps long digit strings from wrapping: "#99999999999" stays at 0x110000, which
    // referencedCharacter turns into U+FFFD.
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
  }
  return value;
}

}  // namespace

// Only the five named references are known. Any other "&...;" that is not numeric keeps its
// ampersand, and scanning goes on from the next character.
std::string decodeCharacterReferences(std::string_view text) {
  static const std::map<std::string_view, char> named = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The reference ends at the first semicolon after i, so an '&' with no semicolon anywhere
    // later is copied as text.
    const std::size_t semicolon = text.find(';', i);
    if (text[i] != '&' || semicolon == std::string_view::npos) {
      out += text[i];
      continue;
    }
    const std::string_view body = text.substr(i + 1, semicolon - i - 1);
    if (const auto it = named.find(body); it != named.end()) {
      out += it->second;
    } else if (const auto value = numericReference(body)) {
      appendCodePoint(out, referencedCharacter(*value));
    } else {
      out += text[i];
      continue;
    }
    // Jumps to the semicolon; the loop's increment then steps past it.
    i = semicolon;
  }
  return out;
}

std::optional<std::vector<std::string>> parseScriptCall(std::string_view code,
                                                        std::string_view name) {
  // The name must be followed directly by '(', and only ")" or ");" may end the code, with no
  // spaces anywhere; showImg('a','b') gives two arguments, and showImg() gives none.
  if (!code.starts_with(name) || code.substr(name.size(), 1) != "(") return std::nullopt;
  code.remove_prefix(name.size() + 1);
  std::vector<std::string> arguments;
  while (!code.starts_with(")")) {
    if (!arguments.empty()) {
      // Arguments after the first need a comma right before them, with no space.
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

namespace {

// A browser turns every CR LF and lone CR of its input into LF before it
// reads the markup.
std::string normaliseNewlines(std::string_view bytes) {
  // For example, a\r\r\nb becomes a\n\nb: the lone CR and the CR LF pair each turn into one LF.
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      out += bytes[i];
      continue;
    }
    out += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

std::optional<DecodedEntry> decodeEntry(std::string_view rawEntry) {
  // Done over the whole entry first, so CRs in attribute values and in the link text reach the
  // later steps as LF.
  const std::string input = normaliseNewlines(rawEntry);
  std::string_view entry = input;
  DecodedEntry decoded;
  auto div = takeStartTag(entry, "div");
  // The a tag must follow the div tag directly, with nothing between them.
  auto link = div ? takeStartTag(entry, "a") : std::nullopt;
  if (!link) return std::nullopt;
  decoded.divAttributes = *div;
  decoded.linkAttributes = *link;
  // The link text runs to the first '<', which must begin "</a>"; whatever follows is kept raw in
  // trailer.
  const std::size_t textEnd = entry.find('<');
  if (textEnd == std::string_view::npos || !entry.substr(textEnd).starts_with("</a>")) {
    return std::nullopt;
  }
  decoded.linkText = decodeCharacterReferences(entry.substr(0, textEnd));
  decoded.trailer = std::string(entry.substr(textEnd + 4));

  // operator[] yields an empty value for a missing handler, which fails to parse, so an entry
  // without onmouseover or onclick gives nothing.
  auto show = parseScriptCall(decoded.linkAttributes["onmouseover"], "showImg");
  std::string_view click = decoded.linkAttributes["onclick"];
  if (!show || !click.starts_with("javascript:")) return std::nullopt;
  // 11 is the length of "javascript:".
  click.remove_prefix(11);
  auto launch = parseScriptCall(click, "launch");
  if (!launch) return std::nullopt;
  decoded.showImgArguments = *show;
  decoded.launchArguments = *launch;
  return decoded;
}

#pragma once

#include <string>
#include <string_view>

// Fields end up inside a page that runs with full trust, so each one is
// escaped for the context it lands in; a browser decoding the page hands
// the page's functions exactly the bytes that were given. Only ASCII bytes
// are ever rewritten: bytes from 0x80 up pass unchanged, which keeps any
// ASCII-compatible page encoding intact. A field with nothing to escape
// comes out unchanged.

// For a single-quoted script string inside a double-quoted event attribute:
// escaped for the script string first, then for the attribute.
void appendScriptStringInAttribute(std::string& out, std::string_view field);

// For the text content of an element.
void appendElementText(std::string& out, std::string_view field);

#pragma once

#include <string>
#include <string_view>

// Fields end up inside a page that runs with full trust, so each one is
// escaped for the context it lands in; a browser decoding the page hands
// the page's functions exactly the text that was given.
//
// Fields are UTF-8. Every character outside ASCII is written as a
// hexadecimal character reference (or a script escape where a reference
// would not survive), so the entry itself is pure ASCII: it reads the same
// in a page kept in UTF-8 or in any ASCII-compatible legacy code page, and
// no multi-byte sequence can ever meet the ASCII escaping. A field with
// nothing to escape comes out unchanged.
//
// Input that is not valid UTF-8 never reaches these functions in a run
// (checkFieldText refuses it first); should it, each invalid byte is
// written as U+FFFD, never raw.

// For a single-quoted script string inside a double-quoted event attribute:
// escaped for the script string first, then for the attribute.
void appendScriptStringInAttribute(std::string& out, std::string_view field);

// For the text content of an element.
void appendElementText(std::string& out, std::string_view field);

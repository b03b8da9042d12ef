#pragma once

#include <string>
#include <string_view>

// Windows speaks UTF-16; everything else in addcursor is UTF-8. These two
// convert between them without ever touching the ANSI code page.

// An unpaired surrogate is kept as its three-byte form (not valid UTF-8),
// so checkFieldText can name it instead of it turning silently into '?'.
std::string toUtf8(std::wstring_view wide);

// Invalid UTF-8 becomes U+FFFD.
std::wstring toUtf16(std::string_view text);

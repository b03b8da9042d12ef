#pragma once

#include <string>
#include <string_view>

// Text from outside the program (an argument, a folder's name) as a
// message shows it. On a terminal a control character (C0, DEL, C1) starts
// a control sequence or forges a line, and some terminals read a byte that
// is not UTF-8 (0x9B) as one, so each byte of those is written as \xHH.
// Every other character, beyond ASCII too, is kept as it is.
std::string visibleText(std::string_view text);

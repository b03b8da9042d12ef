#pragma once

#include <string_view>

// Relative to the current working directory.
inline constexpr std::string_view kPageName = "cursor.hta";
inline constexpr std::string_view kMarker = "<!--new-->";

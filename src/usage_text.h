#pragma once

// The texts of --help and --version, and the pointer to --help that ends
// every usage error.

#include <string_view>

extern const std::string_view kUsageText;
extern const std::string_view kVersionText;
extern const std::string_view kTryHelpText;

#pragma once

// A file's extended attributes as Linux keeps them (an ACL is one:
// system.posix_acl_access).

#include <filesystem>
#include <optional>
#include <string>

// The attribute's bytes, or nothing when the file has no attribute of that
// name. Every other failure (no such file, a file system without extended
// attributes) fails the test: it must not pass for "the page has none".
std::optional<std::string> attribute(const std::filesystem::path& file, const std::string& name);

#pragma once

// Sets a file's modification time an hour away from now, so that a
// replacement of it takes the same steps at every run: an hour ago, it is
// an ordinary file; an hour ahead, newer than any scratch file, it is
// racy, and its bytes are read again at every check.

#include <filesystem>

enum class Age { old, racy };

void setAge(const std::filesystem::path& file, Age age);

/*
 * On POSIX the process's text is already bytes: arguments, environment values and output pass
 * through unchanged, and binary mode does nothing.
 */
#include <cstdlib>

#include "process/console.h"

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool writeText(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void useBinaryMode(std::FILE*) {}

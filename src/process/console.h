#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the process exchanges with its caller as text: UTF-8 on every
// platform, whatever the locale or the ANSI code page.

// The arguments, program name first: on POSIX systems from main's bytes,
// on Windows from wmain's UTF-16, so that no character goes through the
// ANSI code page and is replaced or dropped on the way. wmain's arguments
// are split by the C runtime exactly as main's always were.
std::vector<std::string> programArguments(int argc, char** argv);
std::vector<std::string> programArguments(int argc, wchar_t** argv);

// Writes UTF-8 text to a standard stream. On a Windows console it goes
// through the console's Unicode interface, so every character shows
// whatever the console's code page; anywhere else (a pipe, a file, any
// POSIX terminal) the UTF-8 bytes are written as they are. Returns false
// when the text could not be written.
bool writeText(std::FILE* stream, std::string_view text);

// The value of an environment variable as UTF-8 (on Windows read as
// UTF-16), or nothing where it is unset.
std::optional<std::string> environmentValue(const char* name);

// Makes what is written to the stream reach it byte for byte: on Windows
// the C runtime's text mode would turn each line feed into CR LF.
void useBinaryMode(std::FILE* stream);

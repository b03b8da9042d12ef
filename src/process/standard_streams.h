#pragma once

#include <string>

// Makes the standard streams safe to use before anything else runs: a
// closed standard input, output or error is opened on the null device, so
// no file of the run can take its place and receive the console output.
// Returns false when a closed stream could not be given the null device.
bool secureStandardStreams();

// Which standard streams write into the file at path itself
// (`addcursor ... >>cursor.hta`): kOutputIntoFile, kErrorIntoFile, both or
// neither. Anything written there would change the page.
inline constexpr int kOutputIntoFile = 1;
inline constexpr int kErrorIntoFile = 2;
int streamsWritingInto(const std::string& path);

#pragma once

#include <string>

// Makes the standard streams safe to use before anything else runs: a
// closed standard input, output or error is opened on the null device, so
// no file of the run can take its place and receive the console output;
// and (on POSIX) a closed pipe comes back as a write error instead of
// SIGPIPE, so the run can report it and leave the page as it was. Returns
// false when a closed stream that could take a file of the run's place, or
// that the run writes to, could not be given the null device.
bool secureStandardStreams();

// Which standard streams write into the file at path itself
// (`addcursor ... >>cursor.hta`): kOutputIntoFile, kErrorIntoFile, both or
// neither. Anything written there would change the page. A stream that is
// a file whose identity the system will not give might be the page:
// kOutputUnknown or kErrorUnknown (only ever on Windows).
inline constexpr int kOutputIntoFile = 1;
inline constexpr int kErrorIntoFile = 2;
inline constexpr int kOutputUnknown = 4;
inline constexpr int kErrorUnknown = 8;
int streamsWritingInto(const std::string& path);

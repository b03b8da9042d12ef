#pragma once

#include <cstdio>
#include <optional>
#include <string>

// Makes the standard streams safe to use before anything else runs: a
// closed standard input, output or error is opened on the null device, so
// no file of the run can take its place and receive the console output;
// and (on POSIX) a closed pipe comes back as a write error instead of
// SIGPIPE, so the run can report it and leave the page as it was. Returns
// false when a closed stream that could take a file of the run's place, or
// that the run writes to, could not be given the null device.
bool secureStandardStreams();

// Where a standard stream writes, as against one file: into that file
// itself, elsewhere, or maybe into it (the system would not say which file
// the stream or the page is: an I/O error, or a Windows file system that
// gives no identity).
enum class StreamTarget { elsewhere, theFile, unknown };

struct StreamTargets {
  StreamTarget output = StreamTarget::elsewhere;
  StreamTarget error = StreamTarget::elsewhere;
};

// Where standard output and error write, as against the file at path
// (`addcursor ... >>cursor.hta` writes into it). Anything written there
// would change the page.
[[nodiscard]] StreamTargets streamsWritingInto(const std::string& path);

// Anything written into the file at path would change it: a run whose
// output goes there must touch nothing, and say so only on a stream known
// to write elsewhere. A stream that may write there is taken to.
struct StreamRefusal {
  std::string reason;
  std::FILE* tellOn;  // the stream that writes elsewhere, or nullptr
};
std::optional<StreamRefusal> refusalOfStreamsInto(const std::string& path);

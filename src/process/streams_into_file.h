#pragma once

// Whether standard output or error writes into a given file: a run whose
// output goes into the page it replaces would change that page.

#include <cstdio>
#include <optional>
#include <string>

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

// What the run may write where: the policy for streams that write into the
// file the run is to replace, on every platform.

#include "process/streams_into_file.h"

namespace {

std::string streamName(bool output) {
  return output ? "standard output" : "standard error";
}

// Called only when some stream is not elsewhere: a stream into the file itself is named first
// (output before error), otherwise the unknown one; with output elsewhere and error theFile it
// reads "standard error goes into P itself".
std::string reasonFor(const StreamTargets& streams, const std::string& path) {
  if (streams.output == StreamTarget::theFile || streams.error == StreamTarget::theFile) {
    return streamName(streams.output == StreamTarget::theFile) + " goes into " + path +
           " itself; nothing was changed";
  }
  return "cannot tell whether " + streamName(streams.output == StreamTarget::unknown) +
         " goes into " + path +
         ": the system would not say which file it writes to, or which file the page is; "
         "nothing was changed";
}

}  // namespace

std::optional<StreamRefusal> refusalOfStreamsInto(const std::string& path) {
  const StreamTargets streams = streamsWritingInto(path);
  if (streams.output == StreamTarget::elsewhere && streams.error == StreamTarget::elsewhere) {
    return std::nullopt;
  }
  // The refusal is told on error when that writes elsewhere, else on output; with neither known to
  // write elsewhere, nullptr keeps the run silent.
  std::FILE* tellOn = streams.error == StreamTarget::elsewhere    ? stderr
                      : streams.output == StreamTarget::elsewhere ? stdout
                                                                  : nullptr;
  return StreamRefusal{reasonFor(streams, path), tellOn};
}

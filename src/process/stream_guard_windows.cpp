#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

#include "process/stream_guard.h"

namespace {

struct Stream {
  std::FILE* file;
  int number;  // its descriptor when it has one
  const char* mode;
  int flags;  // the same for _open
  bool written;
};

// Wine's C runtime gives a stream whose standard handle was missing at
// start the descriptor -2, and its freopen refuses such a stream, where
// Windows' reopens it. The null device is then opened as a descriptor of
// its own, moved to the stream's standard number, and the stream, whose
// number no call of the runtime sets, is pointed at it.
bool giveNullDevice(const Stream& stream) {
  if (std::freopen("NUL", stream.mode, stream.file) != nullptr) return true;
  const int null = _open("NUL", stream.flags);
  if (null < 0) return false;
  const bool moved = null == stream.number || _dup2(null, stream.number) == 0;
  if (null != stream.number) _close(null);
  if (!moved) return false;
  stream.file->_file = stream.number;
  return _fileno(stream.file) == stream.number;
}

}  // namespace

// A process started without a console or with a standard handle closed has
// C streams that fail every write; the null device takes their place so
// that only a stream that really breaks fails the run. The run reads
// nothing from standard input and opens its files as handles, never as C
// runtime descriptors, so a standard input that stays closed takes nothing
// from it.
bool secureStandardStreams() {
  bool secured = true;
  for (const Stream& stream :
       {Stream{stdin, 0, "r", _O_RDONLY, false}, Stream{stdout, 1, "w", _O_WRONLY, true},
        Stream{stderr, 2, "w", _O_WRONLY, true}}) {
    const int fd = _fileno(stream.file);
    if ((fd < 0 || _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) &&
        !giveNullDevice(stream) && stream.written) {
      secured = false;
    }
  }
  return secured;
}

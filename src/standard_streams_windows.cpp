#include <io.h>

#include <cstdio>
#include <initializer_list>

#include "standard_streams.h"

// A process started without a console or with a standard handle closed has
// C streams that fail every write; the null device takes their place so
// that only a stream that really breaks fails the run.
void secureStandardStreams() {
  struct Stream {
    std::FILE* file;
    const char* mode;
  };
  for (const Stream stream : {Stream{stdin, "r"}, Stream{stdout, "w"}, Stream{stderr, "w"}}) {
    const int fd = _fileno(stream.file);
    if (fd < 0 || _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
      (void)!std::freopen("NUL", stream.mode, stream.file);
    }
  }
}

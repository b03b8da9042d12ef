#include <fcntl.h>
#include <unistd.h>

#include "process/stream_guard.h"

bool secureStandardStreams() {
  bool secured = true;
  for (int fd = 0; fd <= 2; ++fd) {
    // open() returns the lowest free number, which is this one.
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      secured = false;
    }
  }
  return secured;
}

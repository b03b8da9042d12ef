#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "standard_streams.h"

void secureStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      // open() returns the lowest free number, which is this one.
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  signal(SIGPIPE, SIG_IGN);
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process/standard_streams.h"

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

int streamsWritingInto(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) {
    return 0;
  }
  int streams = 0;
  const int numbers[] = {STDOUT_FILENO, STDERR_FILENO};
  const int flags[] = {kOutputIntoFile, kErrorIntoFile};
  for (int i = 0; i < 2; ++i) {
    struct stat stream {};
    if (fstat(numbers[i], &stream) == 0 && stream.st_dev == file.st_dev &&
        stream.st_ino == file.st_ino) {
      streams |= flags[i];
    }
  }
  return streams;
}

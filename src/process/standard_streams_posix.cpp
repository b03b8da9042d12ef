#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_identity.h"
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
  // Only a regular file can be the page; the run refuses anything else
  // (a link to /dev/null, say) with its own message.
  if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
    return 0;
  }
  const FileIdentity page{static_cast<std::uint64_t>(file.st_dev),
                          static_cast<std::uint64_t>(file.st_ino)};
  int streams = 0;
  if (identityOf(STDOUT_FILENO) == page) streams |= kOutputIntoFile;
  if (identityOf(STDERR_FILENO) == page) streams |= kErrorIntoFile;
  return streams;
}

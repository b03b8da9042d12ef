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

StreamTargets streamsWritingInto(const std::string& path) {
  struct stat file {};
  // Only a regular file can be the page; the run refuses anything else
  // (a link to /dev/null, say) with its own message.
  if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
    return {};
  }
  const FileIdentity page{static_cast<std::uint64_t>(file.st_dev),
                          static_cast<std::uint64_t>(file.st_ino)};
  const auto target = [&page](int fd) {
    return identityOf(fd) == page ? StreamTarget::theFile : StreamTarget::elsewhere;
  };
  return {target(STDOUT_FILENO), target(STDERR_FILENO)};
}

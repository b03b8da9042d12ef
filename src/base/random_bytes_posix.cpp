// /dev/urandom, which every POSIX system this builds on provides.

#include <fcntl.h>
#include <unistd.h>

#include "base/random_bytes.h"
#include "base/random_fallback.h"

void randomBytes(std::span<unsigned char> bytes) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool read =
      fd >= 0 && ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  if (!read) clockBytes(bytes, static_cast<unsigned long long>(getpid()));
}

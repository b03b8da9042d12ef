// getrandom: no descriptor to open, and it works in a chroot without /dev.

#include <sys/random.h>
#include <unistd.h>

#include "base/random_bytes.h"
#include "base/random_fallback.h"

void randomBytes(std::span<unsigned char> bytes) {
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    clockBytes(bytes, static_cast<unsigned long long>(getpid()));
  }
}

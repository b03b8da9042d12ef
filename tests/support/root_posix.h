#pragma once

// Only root can give a file away, set its flags, mount an image or run the
// tool as another user: the tests that do skip, or choose another way,
// without it.

#include <unistd.h>

inline bool isRoot() {
  return geteuid() == 0;
}

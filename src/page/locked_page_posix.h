#pragma once

// The POSIX page's own state, for the POSIX sources of the page's other
// concepts: its folder is held by a descriptor from the start, so every
// later step (create, sweep, rename, sync, the signal handler's unlink)
// works relative to it, no path is resolved twice, and a folder deeper
// than PATH_MAX works like any other.

#include <string>

#include "page/locked_page.h"

struct LockedPage::Native {
  std::string base;        // the page's own name in its folder, links followed
  std::string folderName;  // for messages: absolute where the system can say it
  int folder = -1;
};

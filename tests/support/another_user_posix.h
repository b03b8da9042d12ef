#pragma once

// The tool run as a user other than root, as root can: for what only an
// ordinary user meets (a folder it may not write, a group it is not in, a
// bit the system will not keep for it).

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "support/files.h"
#include "support/run_tool.h"

// nobody and nogroup, who own nothing here.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// Why the tool cannot be run as another user here, or nothing when it can.
std::optional<std::string> whyNoOtherUser();

// The tool run as nobody from a copy of its own: the build tree may lie in
// a folder that only root may enter.
class AnotherUser {
 public:
  AnotherUser();

  // Options that run the copy as nobody, without root's groups.
  // beforeLeavingRoot, if set, runs first, still as root (async-signal-safe
  // calls only, as for RunOptions::inChild).
  RunOptions options(std::function<void()> beforeLeavingRoot = nullptr) const;

 private:
  TempDir programFolder_;
  std::filesystem::path program_;
};

/*
 * Runs the tool as nobody: a root-only check, a copy of the program in a folder others may enter,
 * and run options whose child step gives up root before the tool starts.
 */
#include "support/another_user_posix.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/root_posix.h"

std::optional<std::string> whyNoOtherUser() {
  if (!isRoot()) return "needs root to run the tool as another user";
  return std::nullopt;
}

AnotherUser::AnotherUser() : program_(programFolder_ / "addcursor") {
  std::filesystem::copy_file(ADDCURSOR_EXE, program_);
  chmod(programFolder_.path().c_str(), 0755);
}

RunOptions AnotherUser::options(std::function<void()> beforeLeavingRoot) const {
  RunOptions options;
  options.program = program_.string();
  options.inChild = [beforeLeavingRoot = std::move(beforeLeavingRoot)] {
    if (beforeLeavingRoot) beforeLeavingRoot();
    // Groups, then group, then user: after setuid nobody could change neither of the others; any
    // failure ends the child with 125.
    if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(125);
  };
  return options;
}

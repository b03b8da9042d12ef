// Where a file is never replaced by moving it aside (POSIX systems, which
// swap or rename over it): the calls of that way are never made, and say
// so should one be.

#include <cerrno>

#include "base/os_error.h"
#include "replace/locked_file.h"
#include "replace/scratch_file.h"

namespace {

LockedFile::MoveTry notThisWay(const std::string& name) {
  return {LockedFile::Moved::refused, osFailure("move aside", name, ENOTSUP)};
}

}  // namespace

bool LockedFile::movesAside() {
  return false;
}

LockedFile::MoveTry LockedFile::moveAside() {
  return notThisWay(name_);
}

Expected<FileIdentity> LockedFile::identityMovedAside() const {
  return osFailure("examine", name_, ENOTSUP);
}

LockedFile::MoveTry LockedFile::putBack() {
  return notThisWay(name_);
}

Status LockedFile::removeMovedAside() {
  return osFailure("remove", name_, ENOTSUP);
}

std::string LockedFile::movedAsideName() const {
  return name_;
}

Expected<std::vector<std::string>> LockedFile::movedAsideBeside() const {
  return std::vector<std::string>();
}

Expected<LockedFile::MovedAside> LockedFile::movedAsideFrom(NativeState&, const std::string&) {
  return MovedAside();
}

void LockedFile::wasMovedAsideFrom(const std::string&) {}

LockedFile::MoveTry ScratchFile::takeTargetsName(const LockedFile& target) {
  return notThisWay(target.name());
}

// Where a file is never replaced by moving it aside (POSIX systems, which
// swap or rename over it): the calls of that way are never made, and say
// so should one be.

#include <cerrno>

#include "replace/failures.h"
#include "replace/locked_file.h"
#include "replace/scratch_file.h"

namespace {

LockedFile::MoveTry notThisWay() {
  return {LockedFile::Moved::refused, systemFailure(ReplaceAction::replace, ENOTSUP)};
}

}  // namespace

bool LockedFile::movesAside() {
  return false;
}

LockedFile::MoveTry LockedFile::moveAside() {
  return notThisWay();
}

ReplaceExpected<FileIdentity> LockedFile::identityMovedAside() const {
  return systemFailure(ReplaceAction::examine, ENOTSUP);
}

LockedFile::MoveTry LockedFile::putBack() {
  return notThisWay();
}

ReplaceStatus LockedFile::removeMovedAside() {
  return systemFailure(ReplaceAction::replace, ENOTSUP);
}

std::string LockedFile::movedAsideName() const {
  return name_;
}

ReplaceExpected<std::vector<std::string>> LockedFile::movedAsideBeside() const {
  return std::vector<std::string>();
}

ReplaceExpected<LockedFile::MovedAside> LockedFile::movedAsideFrom(NativeState&,
                                                                   const std::string&) {
  return MovedAside();
}

void LockedFile::wasMovedAsideFrom(const std::string&) {}

LockedFile::MoveTry ScratchFile::takeTargetsName(const LockedFile&) {
  return notThisWay();
}

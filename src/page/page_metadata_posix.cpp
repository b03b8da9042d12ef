// The page's metadata on POSIX systems: the owner, group and permission
// bits from fstat, the access ACL and other extended attributes read from
// the page itself as they are copied (extended_attributes.h).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/os_error.h"
#include "page/extended_attributes.h"
#include "page/page_metadata.h"

struct PageMetadata::Native {
  struct stat info {};
  NativeFile page = -1;  // the locked page's, which outlives this
  std::string pageName;
  ExtendedAttributes given;  // as the page held them when they were copied
};

void PageMetadata::DeleteNative::operator()(Native* native) const noexcept {
  delete native;
}

Expected<PageMetadata> PageMetadata::of(const LockedPage& page) {
  std::unique_ptr<Native, DeleteNative> native(new Native());
  if (fstat(page.handle(), &native->info) != 0) return osFailure("examine", page.name(), errno);
  native->page = page.handle();
  native->pageName = page.name();
  return PageMetadata(std::move(native));
}

// Owner and group first (changing them may clear the set-id bits), then
// the ACL and the other attributes, then the permission bits, which agree
// with the ACL's mask because they are the page's own.
// Created 0600, the scratch file is readable by its owner alone until
// giveTo.
bool PageMetadata::keptAtCreationBy(NativeFile) const {
  return true;
}

Status PageMetadata::giveTo(NativeFile scratch, const std::string& scratchName) {
  const struct stat& page = native_->info;
  if (fchown(scratch, page.st_uid, page.st_gid) != 0) {
    const int error = errno;
    struct stat now {};
    // Who owns the page decides who may read and write it: a new page that
    // cannot have the same owner and group is not put in its place.
    if (fstat(scratch, &now) != 0 || now.st_uid != page.st_uid || now.st_gid != page.st_gid) {
      return Status::failure(Status::Code::failed,
                             "cannot give the new page the owner and group of " +
                                 native_->pageName + " (" + std::to_string(page.st_uid) + ":" +
                                 std::to_string(page.st_gid) + "): " + describeOsError(error));
    }
  }
  Expected<ExtendedAttributes> copied =
      copyExtendedAttributes(native_->page, scratch, native_->pageName);
  if (!copied.ok()) return copied.status();
  native_->given = std::move(*copied);
  if (fchmod(scratch, page.st_mode & 07777) != 0) {
    return osFailure("set the permissions of", scratchName, errno);
  }
  return Status::success();
}

// Owner, group and permission bits as read, the attributes as copied.
bool PageMetadata::stillOn(NativeFile file) const {
  const struct stat& page = native_->info;
  struct stat now {};
  return fstat(file, &now) == 0 && now.st_uid == page.st_uid && now.st_gid == page.st_gid &&
         (now.st_mode & 07777) == (page.st_mode & 07777) &&
         holdsExtendedAttributes(file, native_->given);
}

// The system may clear the set-group-ID bit that fchmod asked for (a user
// outside the page's group may not set it) without failing the call.
std::string PageMetadata::notKept(NativeFile scratch) const {
  constexpr struct {
    mode_t bit;
    const char* name;
  } kSpecialBits[] = {{S_ISUID, "set-user-ID"}, {S_ISGID, "set-group-ID"}, {S_ISVTX, "sticky"}};
  const mode_t wanted = native_->info.st_mode & 07777;
  struct stat now {};
  if (fstat(scratch, &now) != 0 || (now.st_mode & 07777) == wanted) return {};
  std::string lost;
  for (const auto& special : kSpecialBits) {
    if ((wanted & special.bit) != 0 && (now.st_mode & special.bit) == 0) {
      lost += std::string(lost.empty() ? "" : " and ") + special.name;
    }
  }
  char modes[32];
  std::snprintf(modes, sizeof modes, "%04o became %04o", static_cast<unsigned>(wanted),
                static_cast<unsigned>(now.st_mode & 07777));
  return native_->pageName + " lost " +
         (lost.empty() ? "permission bits" : "its " + lost + " bit") +
         ": the system would not keep it on the new page (mode " + modes + ")";
}

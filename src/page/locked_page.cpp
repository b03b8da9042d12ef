// What opening, locking and checking the page means on every platform;
// the calls that do it are each platform's (locked_page_<platform>.cpp).

#include "page/locked_page.h"

#include <utility>

#include "base/file_io.h"

LockedPage::LockedPage(std::string name, NativeFile file, FileStamp stamp,
                       std::unique_ptr<Native, DeleteNative> native)
    : name_(std::move(name)), file_(file), stamp_(stamp), native_(std::move(native)) {}

Expected<LockedPage> LockedPage::openAndLock(const std::string& path, Deadline deadline) {
  for (;;) {
    Expected<LockedPage> page = openNamed(path);
    if (!page.ok()) return page;
    const Expected<bool> locked = page->lockUntil(deadline);
    if (!locked.ok()) return locked.status();
    if (!*locked) return lockedTooLong(path);
    if (page->stillNamed()) return page;
    // Another run renamed its new page over the one we locked: lock that.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::failure(
          Status::Code::failed,
          "cannot lock " + path + ": it kept being replaced by another program; try again later");
    }
  }
}

// What we compare against later must be the page as it was once locked.
bool LockedPage::stillNamed() {
  const Expected<FileIdentity> named = identityOfName();
  const Expected<FileStamp> now = stampNow();
  if (!named.ok() || !now.ok() || *named != stamp_.identity || now->identity != stamp_.identity) {
    return false;
  }
  stamp_ = *now;
  return true;
}

Expected<std::size_t> LockedPage::read(std::span<char> buffer) {
  return readSome(file_, buffer, name_);
}

Expected<std::size_t> LockedPage::readAt(std::uint64_t offset, std::span<char> buffer) const {
  return ::readAt(file_, offset, buffer, name_);
}

Status notARegularFile(const std::string& pageName) {
  return Status::failure(Status::Code::pageNotOpened,
                         "cannot open " + pageName + ": it is not a regular file");
}

Status lockedTooLong(const std::string& pageName) {
  return Status::failure(Status::Code::failed,
                         "cannot lock " + pageName +
                             ": another run, or another program that locks it, kept it locked for "
                             "too long; try again later");
}

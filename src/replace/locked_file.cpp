// What opening, locking and checking the file means on every platform;
// the calls that do it are each platform's (locked_file_<platform>.cpp).

#include "replace/locked_file.h"

#include <utility>

#include "base/file_io.h"

LockedFile::LockedFile(std::string name, NativeFile file, NativeState& state)
    : name_(std::move(name)), file_(file), state_(&state) {}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : name_(std::move(other.name_)),
      file_(std::exchange(other.file_, kNoFile)),
      stamp_(other.stamp_),
      state_(other.state_) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    closeFile(file_);
    name_ = std::move(other.name_);
    file_ = std::exchange(other.file_, kNoFile);
    stamp_ = other.stamp_;
    state_ = other.state_;
  }
  return *this;
}

LockedFile::~LockedFile() {
  closeFile(file_);
}

Expected<LockedFile> LockedFile::openAndLock(NativeState& state, const std::string& path,
                                             Deadline deadline) {
  for (;;) {
    Expected<LockedFile> file = openNamed(state, path);
    if (!file.ok()) return file;
    const Expected<bool> locked = file->lockUntil(deadline);
    if (!locked.ok()) return locked.status();
    if (!*locked) return lockedTooLong(path);
    const Expected<bool> named = file->stillNamed();
    if (!named.ok()) return named.status();
    if (*named) return file;
    // Another run renamed its new file over the one we locked: lock that.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::failure(
          Status::Code::failed,
          "cannot lock " + path + ": it kept being replaced by another program; try again later");
    }
  }
}

// What we compare against later must be the file as it was once locked.
// A name that gives nothing now (the file was removed or renamed away) is
// opened again, which says what became of it; a name or handle that cannot
// be examined otherwise is no sign of another run: it fails the run at
// once, with the system's reason, rather than being tried again until the
// deadline.
Expected<bool> LockedFile::stillNamed() {
  const Expected<FileIdentity> named = identityOfName();
  if (!named.ok()) {
    if (named.status().code() == Status::Code::pageNotOpened) return false;
    return named.status();
  }
  const Expected<FileStamp> now = stampNow();
  if (!now.ok()) return now.status();
  if (*named != stamp_.identity || now->identity != stamp_.identity) return false;
  stamp_ = *now;
  return true;
}

Expected<std::size_t> LockedFile::read(std::span<char> buffer) {
  return readSome(file_, buffer, name_);
}

Expected<std::size_t> LockedFile::readAt(std::uint64_t offset, std::span<char> buffer) const {
  return ::readAt(file_, offset, buffer, name_);
}

Status notARegularFile(const std::string& name) {
  return Status::failure(Status::Code::pageNotOpened,
                         "cannot open " + name + ": it is not a regular file");
}

Status lockedTooLong(const std::string& name) {
  return Status::failure(Status::Code::failed,
                         "cannot lock " + name +
                             ": another run, or another program that locks it, kept it locked for "
                             "too long; try again later");
}

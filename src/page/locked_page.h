#pragma once

// The gallery page, opened for reading and locked against other runs of
// addcursor. It owns what it takes: the page's handle, its folder and the
// lock, all given up when it is destroyed. Other programs take no lock, so
// what the page looked like when locked is kept (a stamp) for the
// replacement to compare again before and after the rename.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/expected.h"
#include "base/file_stamp.h"
#include "base/native_file.h"

class LockedPage {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Opens the page as path names it (links followed) and takes its lock,
  // waiting until deadline at most. If another run renamed a new page over
  // it meanwhile, starts over with that one, until the deadline. A page
  // that does not exist or is not a regular file fails with
  // Status::Code::pageNotOpened and nothing is touched.
  static Expected<LockedPage> openAndLock(const std::string& path, Deadline deadline);

  LockedPage(LockedPage&&) noexcept = default;
  LockedPage& operator=(LockedPage&&) noexcept = default;
  ~LockedPage();

  // Reads the next bytes; 0 at the end of the page.
  Expected<std::size_t> read(std::span<char> buffer);
  // Reads from the given offset, leaving read()'s position alone.
  Expected<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) const;
  // What the page's name gives now; a link there is not followed.
  Expected<FileIdentity> identityOfName() const;
  // The page as its handle shows it now. Fails while the handle is let go.
  Expected<FileStamp> stampNow() const;

  // Lets go of the page's handle where a rename over a file fails while
  // any handle is open on it (Windows); the lock stays. A no-op elsewhere.
  void letGoForRename();
  // Opens the page by name again after letGoForRename(), to look at it
  // between two tries of a refused rename. Whatever file the name gives
  // now is opened: stampNow() then tells whether it is still the page.
  Status openAgain();
  // Whether the handle is held: stampNow() and readAt() need it.
  bool held() const;
  // Makes a rename in the page's folder durable: POSIX systems sync the
  // folder; Windows has no such step (the rename is written through).
  Status syncFolder() const;

  const std::string& name() const { return name_; }  // as the caller gave it
  const FileStamp& stamp() const { return stamp_; }
  NativeFile handle() const { return file_; }

  // What each platform keeps beyond the above; the other concepts' sources
  // of the same platform read it (the folder, the page's own name in it).
  struct Native;
  // Defined beside Native, where it is complete.
  struct DeleteNative {
    void operator()(Native* native) const noexcept;
  };
  Native& native() const { return *native_; }

 private:
  LockedPage(std::string name, NativeFile file, FileStamp stamp,
             std::unique_ptr<Native, DeleteNative> native);

  // Given by each platform's source.
  // Opens the page as path names it and stamps it.
  static Expected<LockedPage> openNamed(const std::string& path);
  // Takes the lock; false when the deadline passed first.
  Expected<bool> lockUntil(Deadline deadline);

  // Shared: whether the name still gives the file that was locked.
  bool stillNamed();

  std::string name_;
  NativeFile file_;
  FileStamp stamp_;
  std::unique_ptr<Native, DeleteNative> native_;
};

// The messages both platforms give for the same refusals.
Status notARegularFile(const std::string& pageName);
Status lockedTooLong(const std::string& pageName);

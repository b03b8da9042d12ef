#pragma once

// The gallery page, opened for reading and locked against other runs of
// addcursor. It owns what it takes: the page's handle, its folder and the
// lock, all given up when it is destroyed. Other programs take no lock, so
// what the page looked like when locked is kept (a stamp) and compared
// again before the page is replaced.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/expected.h"
#include "base/file_identity.h"
#include "base/native_file.h"

// What tells that another program changed the page: a write changes the
// size or the modification time; the change time too, which no program can
// set back; a new file renamed over the page changes what its name gives.
struct PageStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own unit and epoch
  std::int64_t changed = 0;
  FileIdentity identity;
  std::uint64_t links = 1;
};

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
  // Fails with Status::Code::pageChanged if a program changed the page, or
  // renamed another file over it, since it was locked.
  Status unchanged() const;
  // After the rename: whether the old page, through the handle still held,
  // shows a write made since unchanged() last passed, which the rename has
  // then lost. Only its size and modification time can tell: the rename
  // itself sets its change time. False where the handle was let go for the
  // rename (Windows, where a program that holds the page open for writing
  // keeps the rename from happening at all).
  bool changedBeforeRename() const;
  // Lets go of the page's handle where a rename over a file fails while
  // any handle is open on it (Windows); the lock stays. A no-op elsewhere.
  void letGoForRename();
  // Makes a rename in the page's folder durable: POSIX systems sync the
  // folder; Windows has no such step (the rename is written through).
  Status syncFolder() const;

  const std::string& name() const { return name_; }  // as the caller gave it
  const PageStamp& stamp() const { return stamp_; }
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
  LockedPage(std::string name, NativeFile file, PageStamp stamp,
             std::unique_ptr<Native, DeleteNative> native);

  // Given by each platform's source.
  // Opens the page as path names it and stamps it.
  static Expected<LockedPage> openNamed(const std::string& path);
  // Takes the lock; false when the deadline passed first.
  Expected<bool> lockUntil(Deadline deadline);
  // What the page's name gives now.
  Expected<FileIdentity> identityOfName() const;
  // The page as its handle shows it now.
  Expected<PageStamp> stampNow() const;

  // Shared: whether the name still gives the file that was locked.
  bool stillNamed();

  std::string name_;
  NativeFile file_;
  PageStamp stamp_;
  std::unique_ptr<Native, DeleteNative> native_;
};

// The messages both platforms give for the same refusals.
Status notARegularFile(const std::string& pageName);
Status lockedTooLong(const std::string& pageName);

#pragma once

// The scratch file: the new page while it is written, beside the page in
// its folder, under a fresh name made of a fixed prefix (".<page>.addcursor-")
// and random characters (see scratch_name.h). It is created open, readable
// by no more accounts than the page, and armed for interrupt cleanup; it
// ends either kept (it took the page's place) or discarded (removed), and
// the destructor discards one that was neither.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/file_stamp.h"
#include "base/native_file.h"
#include "page/locked_page.h"
#include "page/page_metadata.h"

class ScratchFile {
 public:
  // Removes the scratch files that killed runs left beside the page. Only
  // the holder of the page's lock may call it: the scratch files of live
  // runs are then its own.
  static Status sweepLeftovers(const LockedPage& page);
  // Creates this run's scratch file beside the page under a fresh name,
  // armed for interrupt cleanup. It is a new file of the folder, or, with
  // withPageAccess, one made with the page's own access (where that
  // arrives at creation: Windows).
  static Expected<ScratchFile> create(const LockedPage& page, const PageMetadata& metadata,
                                      bool withPageAccess);

  ScratchFile(ScratchFile&&) noexcept = default;
  ScratchFile& operator=(ScratchFile&&) noexcept = default;
  ~ScratchFile() { discard(); }

  // Appends, looping over short writes.
  Status write(std::string_view bytes);
  // Where the page's file system can share blocks between files, makes the
  // file hold the page's first `length` bytes (at most the whole page) in
  // blocks shared with the page, so they need not be written; later writes
  // follow them. Where it cannot (or `allowed` is false), returns false,
  // leaves the file empty and reserves room for the new page. Call it
  // before any write; calling it again with a smaller length drops the
  // shared bytes past that length.
  Expected<bool> sharePagePrefix(const LockedPage& page, std::uint64_t length, bool allowed);
  // How many of its first bytes are the page's, in blocks shared with it.
  std::uint64_t sharedLength() const { return shared_; }
  // Reads what it holds at offset (where the system lets it be read).
  Expected<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) const;
  // Has everything written reach the disk.
  Status sync();
  // Takes the lock that the page's runs take turns by, on this file: once
  // it is the page, a run that opens it waits until this one has ended.
  Status lockAsNextPage();

  // The ways it takes the page's place, each in one atomic step; call them
  // with interrupts held (see interrupt_cleanup.h).
  enum class Swap { swapped, cannotSwap, noPage };
  // Swaps this file and the page: the page's name then gives the new page
  // and this file's name the file the page's name gave (the old page, or
  // whatever another program put there). cannotSwap where the system or
  // the file system has no such step; noPage when the page's name gives
  // nothing.
  Expected<Swap> swapWithPage(const LockedPage& page);
  // Swaps them back, after swapWithPage. Should that fail, the names stay
  // swapped: this file is the page, and what its name gives is not removed.
  Status swapBack(const LockedPage& page);
  // The identity of what this file's name gives: after swapWithPage, the
  // file that was swapped out.
  Expected<FileIdentity> identityOfName() const;
  // After swapWithPage: removes the file swapped out, under this file's
  // name. This file is the page from then on.
  Status removeSwappedOut();

  // How one try of renameOverPage went.
  enum class Renamed { renamed, refusedForNow, refused };
  struct RenameTry {
    Renamed outcome;
    Status why;  // unless renamed: what to report if no later try succeeds
  };
  // Renames this file over the page; it is the page from then on. Where a
  // rename can be refused for a moment (another program holds the page on
  // Windows), refusedForNow asks for another try.
  RenameTry renameOverPage(const LockedPage& page);
  // After renameOverPage: takes this file back from the page's name, where
  // it still is, so that it can be discarded. For a page that had been
  // moved away before the rename, which must not come back at its name.
  Status takeBackFromPage(const LockedPage& page);

  // Removes the file; cannot fail. Holds interrupts itself.
  void discard() noexcept;

  NativeFile handle() const { return file_; }
  const std::string& name() const { return name_; }  // for messages: its folder and name
  // The file as it was created: its times are the file system's clock at
  // that moment, in the file system's own steps.
  const FileStamp& created() const { return created_; }

  struct Native;
  // Defined beside Native, where it is complete.
  struct DeleteNative {
    void operator()(Native* native) const noexcept;
  };

 private:
  ScratchFile(NativeFile file, std::string name, std::unique_ptr<Native, DeleteNative> native);

  // Given by each platform's source.
  // Creates the file of the given random suffix, shared with no other
  // program; nullopt when a file of that name exists already.
  static Expected<std::optional<ScratchFile>> createNamed(const LockedPage& page,
                                                          const PageMetadata& metadata,
                                                          std::string_view suffix,
                                                          bool withPageAccess);
  // Has an interrupt remove this file, from now on until disarmed.
  void armForInterrupts();
  // Cuts the file to length bytes and continues writing there.
  Status truncateTo(std::uint64_t length);
  // Removes the file under its name, if its name still gives it.
  void removeNamed() noexcept;
  // Closes the handle, if it is still open.
  void close() noexcept;

  // Shared: its name no longer gives this file; nothing is to be removed.
  void kept();

  NativeFile file_;
  std::string name_;
  std::unique_ptr<Native, DeleteNative> native_;
  FileStamp created_;
  bool named_ = true;                   // its name gives it: discard removes it
  std::uint64_t written_ = 0;           // bytes in the file
  std::uint64_t writebackStarted_ = 0;  // bytes handed to the disk ahead of the sync
  bool isClone_ = false;                // holds blocks shared with the page
  std::uint64_t shared_ = 0;            // the page's bytes it starts with, shared
};

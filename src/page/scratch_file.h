#pragma once

// The scratch file: the new page while it is written, beside the page in
// its folder, under a fresh name made of a fixed prefix (".<page>.addcursor-")
// and random characters (see scratch_name.h). It is created open, readable
// by no more accounts than the page, and armed for interrupt cleanup; it
// ends either kept (renamed over the page) or discarded (removed), and the
// destructor discards one that was neither.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/native_file.h"
#include "page/locked_page.h"
#include "page/page_metadata.h"

class ScratchFile {
 public:
  // Removes the scratch files that killed runs left beside the page. Only
  // the holder of the page's lock may call it: the scratch files of live
  // runs are then its own.
  static Status sweepLeftovers(const LockedPage& page);
  // Creates this run's scratch file beside the page. Where the page's
  // access must arrive at creation (Windows), metadata gives it.
  static Expected<ScratchFile> create(const LockedPage& page, const PageMetadata& metadata);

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
  // Has everything written reach the disk.
  Status sync();
  // Renames the file over the page in one step; it is the page from then
  // on. On failure the file is still there, to discard. Call it with
  // interrupts held (see interrupt_cleanup.h).
  Status keepAs(const LockedPage& page);
  // Removes the file; cannot fail. Holds interrupts itself.
  void discard() noexcept;

  NativeFile handle() const { return file_; }
  const std::string& name() const { return name_; }  // for messages: its folder and name

  struct Native;
  // Defined beside Native, where it is complete.
  struct DeleteNative {
    void operator()(Native* native) const noexcept;
  };

 private:
  ScratchFile(NativeFile file, std::string name, std::unique_ptr<Native, DeleteNative> native);

  // Given by each platform's source.
  // Writes some of bytes, returning how many.
  Expected<std::size_t> writeSome(std::string_view bytes);
  // Cuts the file to length bytes and continues writing there.
  Status truncateTo(std::uint64_t length);

  NativeFile file_;
  std::string name_;
  std::unique_ptr<Native, DeleteNative> native_;
  std::uint64_t written_ = 0;           // bytes in the file
  std::uint64_t writebackStarted_ = 0;  // bytes handed to the disk ahead of the sync
  bool isClone_ = false;                // holds blocks shared with the page
};

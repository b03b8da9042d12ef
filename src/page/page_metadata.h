#pragma once

// What the new page keeps of the old one: who may read and write it. On
// POSIX systems the owner, group, permission bits, access ACL and extended
// attributes, given to the scratch file just before the rename (it is
// created readable by its owner alone meanwhile). On Windows the DACL and
// the attributes that describe the page (hidden, system, ...), given to
// the scratch file as it is created, so no byte of it is ever readable by
// more accounts than the page.

#include <memory>
#include <string>
#include <utility>

#include "base/expected.h"
#include "base/native_file.h"
#include "page/locked_page.h"

class PageMetadata {
 public:
  // Reads what must be kept. A page whose access rights cannot be read
  // fails: a new page must not silently get other rights.
  static Expected<PageMetadata> of(const LockedPage& page);

  PageMetadata(PageMetadata&&) noexcept = default;
  PageMetadata& operator=(PageMetadata&&) noexcept = default;

  // Whether a scratch file created as a new file of the folder is, as it
  // is, readable by no more accounts than the page. Where it is not (a
  // private page in a folder whose new files others may read, on
  // Windows), the scratch file is made again with the page's own access.
  bool keptAtCreationBy(NativeFile scratch) const;
  // Gives the scratch file what was read, where that is done at the end
  // (POSIX); a no-op where it arrived at creation (Windows).
  Status giveTo(NativeFile scratch, const std::string& scratchName);
  // After giveTo: what of the page's metadata the system would not let the
  // scratch file keep (a set-group-ID bit the run may not set, say), said
  // for a warning; empty when all was kept. A loss that changes who may
  // read or write the page fails in giveTo instead.
  std::string notKept(NativeFile scratch) const;
  // Whether the file open as `file` (the old page, after the rename) still
  // has the metadata that was read and given: a program that changed who
  // may read or write the page meanwhile would have that change lost.
  // False where it cannot be told.
  bool stillOn(NativeFile file) const;

  struct Native;
  // Defined beside Native, where it is complete.
  struct DeleteNative {
    void operator()(Native* native) const noexcept;
  };
  const Native& native() const { return *native_; }

 private:
  explicit PageMetadata(std::unique_ptr<Native, DeleteNative> native)
      : native_(std::move(native)) {}
  std::unique_ptr<Native, DeleteNative> native_;
};

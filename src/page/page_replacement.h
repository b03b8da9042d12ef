#pragma once

// PageReplacement: replaces the gallery page with new content so that, at
// every moment and whatever happens to the process, the page is whole:
// either the old page or the new one.
//
// Use:
//
//   Expected<PageReplacement> replacement = PageReplacement::open(path, settings);
//   ... replacement->read(buffer) until it gives 0 ...
//   ... replacement->write(bytes) ...
//   Committed done = std::move(*replacement).commit();  // or .discard()
//
// A replacement exists only opened: open() is the one way to make one, and
// commit() and discard() end it.
//
// The steps, in order (page_replacement.cpp runs them; each step is one
// concept's, with one meaning on every platform):
//
// open()
//   1. Open and lock the page (LockedPage): links are followed to the file
//      they name, the page is opened for reading and an exclusive lock is
//      taken that the system drops when the process dies, so concurrent
//      runs take turns and a crashed run blocks nobody. A missing page or
//      one that is not a regular file fails with pageNotOpened and nothing
//      is touched.
//   2. Check the name still gives the locked file: another run may have
//      renamed a new page over it meanwhile; then start over from 1. The
//      lock timeout bounds steps 1 and 2 together.
//   3. Read the page's metadata (PageMetadata): who may read and write it.
//      Access rights that cannot be read fail the run.
//   4. Check the page and its folder can take the rename (file_flags.h):
//      an append-only or immutable folder or page fails the run before
//      anything is made in the folder.
//      Sweep leftovers, then create the scratch file (ScratchFile): in the
//      page's own folder, readable by no more accounts than the page, armed
//      for interrupt cleanup. Only the holder of the lock creates scratch
//      files, so the ones found now (exactly of the scratch name's form,
//      regular, of one name, owned as a run's scratch file is) were left by
//      killed runs.
// Then the caller reads the page and writes the scratch file;
// sharePagePrefix() may let the scratch file start with the page's
// unchanged bytes in blocks shared with it.
// commit()
//   5. Give the scratch file the page's metadata. What the system would
//      not let it keep (a set-group-ID bit) is a warning.
//   6. Sync the scratch file.
//   7. Check the page is unchanged: size, modification and change times,
//      and that its name still gives the locked file. A change by a program
//      that takes no lock fails with pageChanged and the caller reads the
//      page again: that change is never overwritten.
//   8. Hold every signal that can be held, and rename the scratch file
//      over the page in one atomic step. The page is never deleted first
//      nor written in place. Once the rename is done, signals stay held for
//      good: the run ends with its own status. The old page, still open,
//      then shows whether a program wrote it between step 7 and the rename:
//      a warning says that change may be lost.
//   9. Sync the folder. A failure here is notDurable: the page holds the
//      new content, which may not survive a power cut.
// Any failure in steps 1 to 8 removes the scratch file and leaves the page
// untouched. discard() removes the scratch file and cannot fail; so does
// destroying a replacement that was not committed.
//
// What differs per platform:
//
//   step                POSIX (page/*_posix.cpp)       Windows (page/*_windows.cpp)
//   1 lock              flock on the page, held while  named mutex keyed by the page's
//                       waiting                        identity; the page is closed while
//                                                      waiting (an open handle of a waiting
//                                                      run would fail the holder's rename)
//   3/5 metadata        owner, group, mode, ACL and    DACL and attributes, given at
//                       xattrs, given at step 5        creation (step 4); step 5 is a no-op
//   4 scratch file      O_EXCL, mode 0600, locked too  CREATE_NEW, shared with nobody
//   4 folder flags      append-only, immutable (Linux) none
//   5 not kept          special mode bits              nothing (given at creation)
//   8 rename            renameat                       by handle with POSIX semantics, else
//                                                      MoveFileExW(REPLACE_EXISTING |
//                                                      WRITE_THROUGH), the page closed first
//   8 change after 7    size and mtime of the old page none (the page's handle is closed)
//   9 folder sync       fsync of the folder            no-op (the rename is written through)
//   interrupts          every signal that ends the     Ctrl-C handler waits on a lock
//                       process; all blocked at 8
//   block sharing       FICLONE on Linux               none (every byte is written)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

struct ReplacementSettings {
  // How long open() may take to get hold of the page: waiting for another
  // run to release it, or starting over while its path keeps changing.
  std::chrono::milliseconds lockTimeout{30000};
  // Whether the new page may share the old page's unchanged blocks where
  // the file system allows it (see sharePagePrefix); off, every byte is
  // written, as on file systems that cannot share blocks.
  bool sharePageBlocks = true;
};

// What commit() gives: how it ended and, where the page was replaced (ok
// or notDurable), what its user should know of the new page.
struct [[nodiscard]] Committed {
  Status status;
  std::vector<std::string> warnings;
};

// How far the replacements of this process have got with the page: for
// the one place that picks the exit status when the run cannot go on (out
// of memory) and must not say the page was left as it was once it was not.
enum class ReplacementProgress {
  untouched,  // no rename yet: the page is as it was
  replaced,   // the page holds the new content; the folder is not synced
  durable,    // replaced and the folder synced
};
ReplacementProgress replacementProgress() noexcept;

class PageReplacement {
 public:
  static Expected<PageReplacement> open(const std::string& pagePath,
                                        const ReplacementSettings& settings);

  PageReplacement(PageReplacement&&) noexcept;
  PageReplacement& operator=(PageReplacement&&) noexcept;
  ~PageReplacement();

  // Reads the next bytes of the page; 0 at its end.
  Expected<std::size_t> read(std::span<char> buffer);
  Status write(std::string_view bytes);
  // Where the page's file system can share blocks between files, makes the
  // scratch file hold the page's first `length` bytes (at most the whole
  // page) in blocks shared with the page, so they need not be written;
  // later writes follow them, and the result is true. Where it cannot,
  // false: the scratch file is empty and room is reserved for the new
  // page. Call it before any write; calling it again with a smaller length
  // drops the shared bytes past that length.
  Expected<bool> sharePagePrefix(std::uint64_t length);
  // Step 7 on its own, for a caller that checks before committing.
  Status unchanged() const;
  // How many names the page has; a rename gives only one of them the new
  // content.
  std::uint64_t linkCount() const;

  Committed commit() &&;
  void discard() && noexcept;

 private:
  struct Parts;
  explicit PageReplacement(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

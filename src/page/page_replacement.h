#pragma once

// PageReplacement: replaces the gallery page with new content so that, at
// every moment and whatever happens to the process, the page is whole:
// either the old page or the new one.
//
// Protocol:
//
//   PageReplacement replacement;
//   Status status = replacement.open(pagePath, settings);
//   ... replacement.read(buffer, &got) until got == 0 ...
//   ... replacement.write(bytes) ...
//   status = replacement.commit();      // or replacement.discard()
//
// open() resolves symbolic links to the file they name, holds the page's
// folder open from the start (so any folder depth works and no path
// component is looked up twice), opens the page for reading and takes an
// exclusive lock that the operating system drops when the process dies, so
// concurrent runs take turns and a crashed run blocks nobody. After locking
// it checks that the page's name still names the locked file (another run
// may have replaced it meanwhile) and starts over if not; the lock timeout
// bounds the whole loop. Only then does it create the scratch file: in the
// page's own folder, under a fresh name made of a fixed prefix
// (".<page>.addcursor-") and random characters, readable by its owner
// alone. Leftovers of exactly that form can only come from runs that were
// killed outright, so open() sweeps them while it holds the lock. A missing
// page fails with Status::Code::pageNotOpened and creates nothing.
//
// read() reads the locked page; write() appends to the scratch file,
// looping over short writes. sharePagePrefix(), called before the first
// write, lets the scratch file start with the page's unchanged bytes in
// blocks shared with the page, where the file system allows it.
// unchanged() fails with
// Status::Code::pageChanged if a program that takes no lock changed the
// page since open(); the caller then starts over.
//
// commit() gives the scratch file the page's owner, group, permission bits
// and access rights (ACL, extended attributes; the DACL and attributes on
// Windows), makes it durable, renames it over the page in one atomic step
// and syncs the folder. It never deletes the page first and never writes
// the page in place. If it fails before the rename, the scratch file is
// removed and the page is untouched. From just before the rename on, the
// interrupt and termination signals stay blocked: a run that has replaced
// the page ends with its own status, never by a late signal. A failure
// after the rename is Status::Code::notDurable.
//
// discard() removes the scratch file and cannot fail; the destructor
// discards anything not committed. While a scratch file exists, an
// interrupt or termination signal removes it before the process ends by
// that signal (signals inherited as ignored stay ignored).
//
// The steps of open() and the object's lifetime are shared
// (page_replacement.cpp); each step lives in one source file per platform.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "page/status.h"

struct ReplacementSettings {
  // How long open() may take to get hold of the page: waiting for another
  // run to release it, or starting over while its path keeps changing.
  std::chrono::milliseconds lockTimeout{30000};
  // Whether the new page may share the old page's unchanged blocks where
  // the file system allows it (see sharePagePrefix); off, every byte is
  // written, as on file systems that cannot share blocks.
  bool sharePageBlocks = true;
};

class PageReplacement {
 public:
  PageReplacement();
  ~PageReplacement();
  PageReplacement(const PageReplacement&) = delete;
  PageReplacement& operator=(const PageReplacement&) = delete;

  Status open(const std::string& pagePath, const ReplacementSettings& settings);
  // Reads up to buffer.size() bytes; *got == 0 at the end of the page.
  Status read(std::span<char> buffer, std::size_t* got);
  Status write(std::string_view bytes);
  // Where the page's file system can share blocks between files, makes the
  // scratch file hold the page's first `length` bytes (at most the whole
  // page) in blocks shared with the page, so they need not be written;
  // later writes follow them. Where it cannot, sets *shared to false, leaves
  // the scratch file empty and reserves room for the new page. Call it
  // before any write; calling it again with a smaller length drops the
  // shared bytes past that length.
  Status sharePagePrefix(std::uint64_t length, bool* shared);
  Status unchanged() const;
  // How many names the page has; a rename gives only one of them the new
  // content.
  std::uint64_t linkCount() const;
  Status commit();
  void discard() noexcept;

 private:
  // Given by each platform's source file; open() runs them in turn.
  // lockPage() opens the page as pagePath names it and takes its lock,
  // waiting until deadline at most; *stillThePage says whether the path
  // still names the locked file, and open() starts over if not.
  Status lockPage(const std::string& pagePath, const ReplacementSettings& settings,
                  std::chrono::steady_clock::time_point deadline, bool* stillThePage);
  // Sweeps the scratch files of killed runs and creates this run's.
  Status startScratch();

  // Gives up the replacement after a failure and hands the failure on.
  Status abandon(Status failure) noexcept {
    discard();
    return failure;
  }

  struct State;  // defined by the platform's source file
  // Defined beside State, where it is complete; all else about the
  // object's lifetime is shared.
  struct DeleteState {
    void operator()(State* state) const noexcept;
  };
  std::unique_ptr<State, DeleteState> state_;
};

#pragma once

// The file to replace, opened for reading and locked against other runs of
// the program (other programs take no lock). It owns its handle; its
// folder, its own name there and the lock are the replacement's native
// state. What the file looked like once locked is kept (a stamp), for the
// replacement to compare before and after the rename.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/file_stamp.h"
#include "base/native_file.h"
#include "replace/native_state.h"
#include "replace/replacement.h"

class LockedFile {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Opens the file as path names it (links followed) and takes its lock,
  // waiting until deadline at most. If another run renamed a new file over
  // it meanwhile, starts over with that one, until the deadline. A file
  // that does not exist or is not a regular file fails with outcome
  // notOpened and nothing is touched.
  static ReplaceExpected<LockedFile> openAndLock(NativeState& state, const std::string& path,
                                                 Deadline deadline);

  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  ~LockedFile();

  // Reads the next bytes; 0 at the end of the file.
  ReplaceExpected<std::size_t> read(std::span<char> buffer);
  // Reads from the given offset, leaving read()'s position alone.
  ReplaceExpected<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) const;
  // What the file's name gives now; a link there is not followed. Fails
  // with outcome notOpened where the name gives nothing.
  ReplaceExpected<FileIdentity> identityOfName() const;
  // Whether the path the caller gave still leads, through the same links
  // or equal ones, to the folder and name of the locked file.
  ReplaceExpected<bool> pathLeadsHere() const;
  // Whether the file's file system may serve cached or remote attributes,
  // so that only its bytes tell a change at once.
  bool servesCachedAttributes() const;
  // The file as its handle shows it now. Fails while the handle is let go.
  ReplaceExpected<FileStamp> stampNow() const;
  // Fails, naming the flag and what carries it, where the file or its
  // folder cannot take the rename (an append-only or immutable folder or
  // file on Linux, a read-only file on Windows); asked before anything is
  // made in the folder.
  ReplaceStatus allowsReplacement() const;

  // Lets go of the file's handle where a rename over a file fails while
  // any handle is open on it (Windows); the lock stays. A no-op elsewhere.
  void letGoForRename();
  // Opens the file by name again after letGoForRename(), to look at it
  // between two tries of a refused rename. Whatever file the name gives
  // now is opened: stampNow() then tells whether it is still the same.
  ReplaceStatus openAgain();
  // Whether the handle is held: stampNow() and readAt() need it.
  bool held() const;
  // Makes a rename in the file's folder durable: POSIX systems sync the
  // folder; Windows has no such step (the rename is written through).
  ReplaceStatus syncFolder() const;

  const std::string& name() const { return name_; }  // as the caller gave it
  const FileStamp& stamp() const { return stamp_; }
  NativeFile handle() const { return file_; }

 private:
  LockedFile(std::string name, NativeFile file, NativeState& state);

  // Given by each platform's source.
  // Opens the file as path names it and stamps it.
  static ReplaceExpected<LockedFile> openNamed(NativeState& state, const std::string& path);
  // Takes the lock; false when the deadline passed first.
  ReplaceExpected<bool> lockUntil(Deadline deadline);

  // Shared: whether the name still gives the file that was locked.
  ReplaceExpected<bool> stillNamed();

  std::string name_;
  NativeFile file_;
  FileStamp stamp_;
  NativeState* state_;  // the replacement's, which outlives this
};

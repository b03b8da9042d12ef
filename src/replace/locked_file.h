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
#include <vector>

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

  // Whether the file is replaced by moving it aside through its own handle
  // and renaming the new file in (Windows: the file is never let go),
  // rather than by a swap or a rename over it (POSIX). Where it is not,
  // none of the calls below is made.
  static bool movesAside();
  // How one try of a move of a file went.
  enum class Moved { moved, refusedForNow, nameTaken, refused };
  struct MoveTry {
    Moved outcome;
    ReplaceStatus why;  // unless moved: what to report if no later try succeeds
  };
  // Moves the file, through its own handle, to a fresh name beside it of
  // the scratch files' form that no scratch file takes: its name then
  // gives nothing, until the new file takes it.
  MoveTry moveAside();
  // The identity of what the name it was moved aside to gives now.
  ReplaceExpected<FileIdentity> identityMovedAside() const;
  // Gives the file moved aside the name it was moved from, through its own
  // handle, replacing nothing: nameTaken where a file has that name now.
  // The file is stamped again.
  MoveTry putBack();
  // Removes the file moved aside, through its own handle, which it closes.
  ReplaceStatus removeMovedAside();
  // For messages: the name it was moved aside to.
  std::string movedAsideName() const;
  // The files beside it that a run moved aside from its name and did not
  // remove: old versions, which no run removes.
  ReplaceExpected<std::vector<std::string>> movedAsideBeside() const;
  // For a run that found nothing at path's name: the files in its folder
  // that a run moved aside from that name and neither put back nor
  // removed, by path; or, where the name gives something now (a file may
  // have taken it since), that it is to be opened again.
  struct MovedAside {
    bool openAgain = false;
    std::vector<std::string> paths;
  };
  static ReplaceExpected<MovedAside> movedAsideFrom(NativeState& state, const std::string& path);
  // Takes the file, opened and locked under a name that movedAsideFrom(path)
  // gave, for one moved aside from path: putBack() then gives it path's
  // name, and it is the file of that name.
  void wasMovedAsideFrom(const std::string& path);
  // A backup where the file is renamed over (no swap): a second name of the
  // file, taken before the rename (of the held scratch form, so that no
  // sweep takes it and a run that dies leaves it named), which becomes the
  // backup's name once the rename is done, or goes if it fails.
  ReplaceStatus linkForBackup();
  ReplaceStatus backupLinkTakesItsName();
  void dropBackupLink() noexcept;
  // Where the file was moved aside (Windows): gives it the backup's name,
  // replacing the backup there was, and lets go of it.
  ReplaceStatus keepMovedAsideAsBackup();
  // The backup's name, for messages; empty where none is made.
  std::string backupName() const;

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

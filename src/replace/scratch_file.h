#pragma once

// The scratch file: the new file while it is written, beside the file to
// replace in its folder, under a fresh name made of a fixed prefix
// (".<file>.<tag>-") and random characters (see scratch_name.h). It is
// created open, readable by no more accounts than the file, and armed for
// interrupt cleanup; it ends either kept (it took the file's place) or
// discarded (removed), and the destructor discards one that was neither.
// Its name is the replacement's native state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_stamp.h"
#include "base/native_file.h"
#include "replace/content_hash.h"
#include "replace/file_metadata.h"
#include "replace/locked_file.h"
#include "replace/native_state.h"
#include "replace/replacement.h"

class ScratchFile {
 public:
  // Removes the scratch files that killed runs left beside the file, and
  // only those: a file of the fresh scratch form (scratch_name.h), regular,
  // owned as a run's scratch file is, whose lock no live run holds. A file
  // of the held form, or the target itself under a scratch name, is kept
  // and named in a notice; so is a held one a live run holds.
  static ReplaceStatus sweepLeftovers(NativeState& state, const LockedFile& target,
                                      std::vector<ReplaceNotice>* kept);
  // Creates this run's scratch file beside the file under a fresh name,
  // armed for interrupt cleanup. It is a new file of the folder, or, with
  // withTargetAccess, one made with the file's own access (where that
  // arrives at creation: Windows).
  static ReplaceExpected<ScratchFile> create(NativeState& state, const LockedFile& target,
                                             bool withTargetAccess);

  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&&) = delete;
  ~ScratchFile() { discard(); }

  // Appends, looping over short writes.
  ReplaceStatus write(std::string_view bytes);
  // Where the file system can share blocks between files, makes the file
  // hold the target's first `length` bytes (at most the whole file) in
  // blocks shared with it, so they need not be written; later writes
  // follow them. Where it cannot (or `allowed` is false), returns false,
  // leaves the file empty and reserves room for the new file. Call it
  // before any write; calling it again with a smaller length drops the
  // shared bytes past that length.
  ReplaceExpected<bool> shareTargetPrefix(const LockedFile& target, std::uint64_t length,
                                          bool allowed);
  // How many of its first bytes are the target's, in blocks shared with it.
  std::uint64_t sharedLength() const { return shared_; }
  // Reads what it holds at offset (where the system lets it be read).
  ReplaceExpected<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) const;
  // Has everything written reach the disk.
  ReplaceStatus sync();
  // Takes the lock that the target's runs take turns by, on this file:
  // once it is the target, a run that opens it waits until this one has
  // ended.
  ReplaceStatus lockAsNextTarget();

  // Renames the file to its held form (scratch_name.h) right before it
  // takes the target's place, so that no sweep removes what its name gives
  // from then on; a no-op where the old file goes to a name of its own.
  ReplaceStatus markHeld();
  // Has write() hash what it writes from now on, for holdsWhatWasWritten.
  void hashWrites() { hashing_ = true; }
  // Its stamp now.
  ReplaceExpected<FileStamp> stampNow() const;
  // After a swap back: whether the file still holds what the run put in
  // it, as it was stamped `before` the swap, or another program wrote it
  // while it was the target. Where writes were hashed, its bytes tell too:
  // those written, and those it shares with the target by their hash
  // `sharedBytes` (nullptr where it was not taken: then it cannot tell,
  // and says false).
  ReplaceExpected<bool> holdsWhatWasWritten(const FileStamp& before,
                                            const ContentHash* sharedBytes);

  // The ways it takes the target's place, each in one atomic step; call
  // them with interrupts held (see interrupt_cleanup.h).
  enum class Swap { swapped, cannotSwap, noTarget };
  // Swaps this file and the target: the target's name then gives the new
  // file and this file's name the file the target's name gave (the old
  // file, or whatever another program put there). cannotSwap where the
  // system or the file system has no such step; noTarget when the target's
  // name gives nothing.
  ReplaceExpected<Swap> swapWithTarget(const LockedFile& target);
  // Swaps them back, after swapWithTarget. Should that fail, the names
  // stay swapped: this file is the target, and what its name gives is not
  // removed.
  ReplaceStatus swapBack(const LockedFile& target);
  // The identity of what this file's name gives: after swapWithTarget, the
  // file that was swapped out.
  ReplaceExpected<FileIdentity> identityOfName() const;
  // After swapWithTarget: removes the file swapped out, under this file's
  // name. This file is the target from then on.
  ReplaceStatus removeSwappedOut();
  // After swapWithTarget, instead: gives the file swapped out the backup's
  // name (backup_name.h), replacing the backup there was.
  ReplaceStatus keepSwappedOutAsBackup();

  // Renames this file over the target; it is the target from then on.
  // Never asked where the target is moved aside (Windows).
  ReplaceStatus renameOverTarget(const LockedFile& target);

  // Where the target is replaced by moving it aside (LockedFile::
  // movesAside()): once it is, gives this file the target's name through
  // its own handle, replacing nothing. nameTaken where a file has that
  // name again: another program's. Renamed, it is the target from then on.
  LockedFile::MoveTry takeTargetsName(const LockedFile& target);

  // Removes the file; cannot fail. Holds interrupts itself.
  void discard() noexcept;
  // Leaves the file under its name for good, as one its user must see.
  void keep() { kept(); }

  NativeFile handle() const { return file_; }
  const std::string& name() const { return name_; }  // for messages: its folder and name
  // The file as it was created: its times are the file system's clock at
  // that moment, in the file system's own steps.
  const FileStamp& created() const { return created_; }

 private:
  ScratchFile(NativeFile file, std::string name, NativeState& state);

  // Given by each platform's source.
  // Creates the file of the given random suffix, shared with no other
  // program; nullopt when a file of that name exists already.
  static ReplaceExpected<std::optional<ScratchFile>> createNamed(NativeState& state,
                                                                 const LockedFile& target,
                                                                 std::string_view suffix,
                                                                 bool withTargetAccess);
  // Has an interrupt remove this file, from now on until disarmed.
  void armForInterrupts();
  // Cuts the file to length bytes and continues writing there.
  ReplaceStatus truncateTo(std::uint64_t length);
  // Removes the file under its name, if its name still gives it.
  void removeNamed() noexcept;

  // Shared: its name no longer gives this file; nothing is to be removed.
  void kept();

  NativeFile file_;
  std::string name_;
  NativeState* state_;  // the replacement's, which outlives this
  FileStamp created_;
  bool named_ = true;                   // its name gives it: discard removes it
  std::uint64_t written_ = 0;           // bytes in the file
  std::uint64_t writebackStarted_ = 0;  // bytes handed to the disk ahead of the sync
  bool isClone_ = false;                // holds blocks shared with the target
  std::uint64_t shared_ = 0;            // the target's bytes it starts with, shared
  bool hashing_ = false;                // written_ is hashed into writtenHash_
  ContentHash writtenHash_;
};

#pragma once

// Replacement: replaces one file (the target) with new content so that, at
// every moment and whatever happens to the process, the file is whole:
// either the old content or the new; and so that a change another program
// makes to the file meanwhile is never lost: the caller reads the file
// again, or the run fails with that change in place, and nothing another
// program may want is ever removed. It keeps who may read and write the
// file, may keep the old file as a backup, and knows nothing of what the
// file holds: the caller reads the old content and writes the new.
//
// Use:
//
//   ReplaceExpected<Replacement> replacement = Replacement::open(path, settings);
//   ... replacement->read(buffer) until it gives 0 ...
//   ... replacement->write(bytes) ...
//   Committed done = std::move(*replacement).commit();  // or .discard()
//
// A replacement exists only opened: open() is the one way to make one, and
// commit() and discard() end it. A failure says, in the library's own
// terms, which step failed, on which file, with the system's reason or
// what was found (ReplaceFailure, below); its outcome says what became of
// the target: notOpened and failed leave it as it was, changed asks the
// caller to make a new replacement and read the file again, notDurable
// says it holds the new content, which may not survive a power cut.
// Notices (ReplaceNotice) say what the user should know besides: what the
// new file could not keep, a change that could not be kept, and files kept
// beside the target. Every call to the system goes through one table per
// platform (system_calls.h), which tests replace to fail any call or to
// run another program's change between two calls. Each replacement's
// concepts share one native state (native_state.h).
//
// The steps, in order (replacement.cpp runs them and makes every decision;
// each platform's sources only make the calls):
//
// open()
//   1. Open and lock the target (LockedFile): the kernel's own open follows
//      the links of its path, and the walk by hand that finds the folder
//      and name holding the file follows a link only when its owner runs
//      the program or owns what it names (the kernel's protected_symlinks
//      rule, in every folder), refusing others (untrustedLink). An
//      exclusive lock is taken that the system drops when the process
//      dies, so runs take turns and a crashed run blocks nobody. A missing
//      target or one that is no regular file fails with notOpened and
//      nothing is touched. Where the target is replaced by moving it aside
//      (Windows), it is held from here to the end, sharing reading only;
//      and a name that gives nothing while one file moved aside from it
//      lies beside it (a run ended between the two moves of its step 8)
//      gets that file back first, under that file's lock.
//   2. Check the path still leads, through the same or equal links, to the
//      locked file: another run may have renamed a new file over it, or a
//      link on the way may have changed; then start over from 1. The lock
//      timeout bounds steps 1 and 2 together. The stamp (size, times,
//      identity, link count) is taken now, asked of the file system afresh
//      where it caches attributes (fresh_stamps.h).
//   3. Read the metadata (FileMetadata): who may read and write the file,
//      and the flags a new file keeps. Access rights that cannot be read
//      fail the run.
//   4. Check the target and its folder can take the rename: a mount point,
//      an append-only or immutable folder or file, or a read-only file on
//      Windows, fails the run before anything is made in the folder. Where
//      a backup is kept, choose its name from the folder's names
//      (backup_name.h) and refuse one that gives a folder, a link or
//      another user's file, before anything is made.
//      Sweep: only the holder of the lock creates scratch files, and a live
//      run holds its scratch file's lock, so a file of the fresh scratch
//      form (scratch_name.h), regular, owned as a run's scratch file is,
//      whose lock nobody holds, is a killed run's and goes; a second name
//      of a file with other names loses nothing when it goes. A file of the
//      held form may have held the target's name (the old file swapped or
//      moved out, or a new file swapped back, either with another program's
//      change) and is never removed: it is kept and named in a notice; so
//      are the target itself under a scratch name, and a held file a live
//      run holds.
//      Create the scratch file (ScratchFile): in the target's folder, under
//      a fresh random name, armed for interrupt cleanup, locked at once,
//      and readable by no more accounts than the target: one that a new
//      file of the folder would make more readable is made again with the
//      target's own access. It is given the flags it keeps (Linux's chattr
//      +d, +A, +S, +C; a notice names one the system would not set), and
//      the target's kind of lock (the lock handover): once it is the
//      target, a run that opens it waits until this run has ended, so step
//      9 runs under the lock.
//      A target whose modification time is not older than the scratch
//      file's creation time (both from the file system's clock, in its
//      steps), or whose file system may serve cached attributes, may change
//      without its stamp showing it: it is racy, as git calls such an index
//      entry. For a racy target read() hashes what it gives; where the
//      clock steps in whole seconds, write() hashes what it writes too.
// Then the caller reads the target and writes the scratch file;
// shareTargetPrefix() may let the scratch file start with the target's
// unchanged bytes in blocks shared with it.
// commit()
//   5. Give the scratch file the target's metadata: a notice names what the
//      system would not let it keep (a set-group-ID bit); a loss that
//      changes who may read or write it fails the run.
//   6. Sync the scratch file.
//   7. Check the target is unchanged: its path leads to the locked file,
//      of the stamped size, times and link count; a racy target still
//      holds the bytes read (read again and hashed), and so does the
//      scratch file's shared prefix, cloned before the read. A change by a
//      program that takes no lock fails with changed.
//   8. Hold every signal that can be held, and put the scratch file in the
//      target's place in one atomic step. The target is never deleted
//      first nor written in place.
//      Where the system can swap two names, the scratch file first takes
//      its held name, then it and the target swap names: the file that the
//      target's name gave now sits under the held name. If it is not the
//      locked file as stamped (identity, size, modification time, link
//      count, the metadata and flags of steps 3 and 5, the path's links,
//      a racy file's bytes), another program changed it after step 7: the
//      two are swapped back, again in one step, and commit() fails with
//      changed. The new file, swapped back out, is then compared with what
//      the run wrote; one another program wrote meanwhile is kept under the
//      held name and named. A swap back that fails leaves the new file in
//      place (notDurable) and the other program's version kept and named.
//      Otherwise the old file is removed, or takes the backup's name.
//      A name that gives nothing (moved away) fails with changed, the
//      scratch file never put in its place.
//      Where the system cannot swap, step 7 runs once more right before the
//      rename, and the scratch file is renamed over the target; a backup is
//      a second name of the old file taken before the rename and given the
//      backup's name after it. The old file, still open, then shows whether
//      a program changed it after that last check, which the replacement
//      has lost: a notice says so.
//      Where the target is held (Windows), it is never let go before the
//      new file has its name: a program waiting for it would act in that
//      very moment, and a rename over it would undo what it did. The target
//      moves aside instead, through the handle that holds it, to a fresh
//      held name (refused for a moment while a program holds it without
//      sharing its deletion, and tried again). What moved must be the
//      locked file as stamped; share modes hold back no program that
//      ignores them (one outside Wine), and under Wine the handle moves
//      whatever its name gives. If it is not, it is put back and commit()
//      fails with changed. Then the scratch file takes the target's name,
//      replacing nothing. A file that took the name in between is another
//      program's: it stays, the old file stays where it moved, and commit()
//      fails with changed, naming it. Once the new file has the name, the
//      old file is removed or takes the backup's name. A run that ends
//      between the two moves leaves no file at the name; the next one puts
//      the old file back (step 1).
//      Once the target's name gives the new file for good, signals stay
//      held: the run ends with its own status.
//   9. Sync the folder: the rename, the backup's name and the old file's
//      removal reach the disk together. A failure here is notDurable.
// Any failure in steps 1 to 8 removes the scratch file and leaves the
// target, and the backup, as they were. discard() removes the scratch file
// and cannot fail; so does destroying a replacement that was not committed.
//
// What differs per platform:
//
//   step                POSIX (replace/*_posix.cpp)    Windows (replace/*_windows.cpp)
//   1 links             walked by hand, each checked   the final path, resolved by the system;
//                       against the owner rule         no owner rule
//   1 lock              flock on the target, held      named mutex keyed by the tag and the
//                       while waiting                  file's identity; the file is closed
//                                                      while waiting, then opened again and
//                                                      held (GENERIC_READ | DELETE, sharing
//                                                      reading only) to the end; a program
//                                                      that holds it otherwise is waited for
//                                                      about two seconds. The cost: while a
//                                                      run holds it, no other program writes,
//                                                      deletes or moves it, and a reader that
//                                                      does not share deletion (the C
//                                                      runtime's fopen) is refused
//   1 old file put back never moved aside              by handle, beside the name as given
//                                                      (not beside the file a link led to)
//   2 stamps            statx with AT_STATX_FORCE_SYNC GetFileInformationByHandle
//                       (Linux), else fstat
//   3/5 metadata        owner, group, mode, ACL and    DACL and attributes, given at
//                       xattrs, given at step 5        creation (step 4); step 5 is a no-op
//   4 scratch file      O_EXCL, mode 0600, flock       CREATE_NEW, shared with nobody; made
//                                                      again with the target's DACL if needed
//   4 sweep owner       the user, or the target's      the process's user or the token's
//                       owner for root                 owner (an administrator's group)
//   4 lock handover     flock on the scratch file      none: the new file is held, shared
//                                                      with nobody, to the end
//   4 flags refused     append-only, immutable (Linux) read-only
//   4 flags kept        +d, +A, +S, +C (Linux)         none (attributes given at creation)
//   4 cached attributes FUSE, NFS, SMB, Ceph, 9p, AFS  not told apart (network drives count
//                       (statfs, Linux): racy          as local)
//   5 not kept          special mode bits              nothing (given at creation)
//   8 swap              renameat2(RENAME_EXCHANGE)     none
//                       (Linux: name_exchange.h),
//                       else none
//   8 rename            renameat, where the swap is    none: the target moves aside through
//                       refused (FUSE, the plain       its handle (FileRenameInfo), then the
//                       POSIX build); the window       scratch file takes the name through
//                       between the last check and     its own, replacing nothing. Windows
//                       the rename remains, and a      moves the file the handle holds; Wine
//                       change in it is a notice       moves what the handle's name gives,
//                                                      which a program outside Wine may have
//                                                      replaced: the check that follows sees it
//   8 backup            the swapped-out file renamed   the file moved aside moved on to the
//                       to it; where no swap, a hard   backup's name through its handle
//                       link taken before the rename   (FileRenameInfo, replacing)
//   9 folder sync       fsync of the folder            no-op: no folder to sync; the moves are
//                                                      as durable as the file system makes
//                                                      them (Wine's are not durable)
//   interrupts          every signal that ends the     the program's one Ctrl-C handler waits
//                       process; all blocked at 8      on a lock
//   block sharing       FICLONE on Linux               none (every byte is written)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "replace/replacement_settings.h"

// What went wrong, in the library's own words: which step failed, on which
// file, with the system's reason or what was found instead. The caller
// turns it into its own sentences.
enum class ReplaceStep {
  lock,          // 1 and 2: open and lock the target, and check its name
  readMetadata,  // 3
  prepare,       // 4: the checks, the sweep and the scratch file
  read,          // read()
  write,         // write() and shareTargetPrefix()
  giveMetadata,  // 5
  syncScratch,   // 6
  check,         // 7
  replace,       // 8
  syncFolder,    // 9
};

// What became of the target.
enum class ReplaceOutcome {
  notOpened,   // it could not be opened, or is no regular file: nothing was touched
  failed,      // it is as it was, and the scratch file is gone
  changed,     // another program changed it: read it again with a new replacement
  notDurable,  // it holds the new content, which may not survive a power cut
};

// What the system was asked to do when it refused (reason system).
enum class ReplaceAction {
  open,             // the target
  openFolder,       // file: the folder
  examine,          // the target, or file: the scratch file
  resolve,          // the target's final path (Windows)
  lock,             // the target, or file: the scratch file
  listFolder,       // file: the folder
  createScratch,    // file: the folder
  read,             // the target
  writeNew,         // the new content of the target
  truncate,         // file: the scratch file
  sync,             // file: the scratch file
  readAccess,       // the target's access rights (Windows)
  listAttributes,   // the target's extended attributes
  readAttribute,    // the target's extended attribute named detail
  copyAttribute,    // the same
  removeAttribute,  // the same
  setOwner,         // the target's owner and group, detail "uid:gid", on the new file
  setPermissions,   // file: the scratch file
  replace,          // the target
  putBack,          // the target
  syncFolder,       // file: the folder
};

// What was found, where it was no system call that failed.
enum class ReplaceReason {
  system,                  // the system refused the action: osError says why
  notRegularFile,          // the target
  untrustedLink,           // file: a link on the way, owned by detail (a user id), who owns
                           // neither the run nor what it names
  mountPoint,              // the target is a mount point, which no rename replaces
  immutable,               // file (the target or its folder) is chattr +i
  appendOnly,              // file (the target or its folder) is chattr +a
  readOnly,                // the target is read-only (Windows refuses to replace it)
  lockedTooLong,           // another holder kept the target's lock past the timeout
  keptBeingReplaced,       // the target's name kept giving new files until the timeout
  noFreeName,              // every scratch name tried was taken
  changedWhileRead,        // the target changed after it was stamped
  movedWhileReplaced,      // the target's name gave nothing at step 8
  changedWhileReplaced,    // what the target's name gave at step 8 was not the target as stamped
  nameTakenWhileReplaced,  // a file took the target's name between the old one's move
                           // aside and the new one's move in (Windows)
  severalMovedAside,       // no target, and detail names more than one old one moved aside
  backupRefused,           // file: the backup's name gives what detail says (backup_name.h)
};

struct ReplaceFailure {
  ReplaceOutcome outcome = ReplaceOutcome::failed;
  std::optional<ReplaceStep> step;  // named by the protocol
  ReplaceReason reason = ReplaceReason::system;
  ReplaceAction action = ReplaceAction::open;  // for reason system
  std::string target;                          // the target, as the caller named it
  std::string file;    // the file the action concerned, where not the target
  int osError = 0;     // errno, or GetLastError() on Windows
  std::string detail;  // an attribute's name, an owner "uid:gid"
  // Set with outcome notDurable at step 8: what another program had put
  // at the target's name could not be put back, and is left under this
  // name; `cause` is the change that was seen.
  std::string keptAs;
  ReplaceReason cause = ReplaceReason::system;
  // Windows: a program held the target open while it was to be replaced.
  bool heldByAnother = false;
  // Windows: keptAs is the old target, moved aside and not put back.
  bool movedAside = false;
};

// A step's outcome: ok, or the failure.
class [[nodiscard]] ReplaceStatus {
 public:
  static ReplaceStatus success() { return ReplaceStatus(); }
  ReplaceStatus(ReplaceFailure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  const ReplaceFailure& failure() const { return *failure_; }
  ReplaceOutcome outcome() const { return failure_ ? failure_->outcome : ReplaceOutcome::failed; }
  // Where it failed: names the step and the target, unless named already
  // (by a step that another step runs).
  ReplaceStatus& at(ReplaceStep step, const std::string& target);

 private:
  ReplaceStatus() = default;
  std::optional<ReplaceFailure> failure_;
};

template <typename T>
using ReplaceExpected = Expected<T, ReplaceStatus>;

// What the user of the new file should know, though the replacement went
// on: something of the old file that the new one could not keep, or a
// change another program made that was lost or kept aside.
struct ReplaceNotice {
  enum class Kind {
    flagsNotSet,         // detail: the chattr letters the system would not set
    modeNotKept,         // wantedMode became keptMode (a special bit the system cleared)
    metadataChangeLost,  // after a rename over the target
    contentChangeLost,   // after a rename over the target
    oldNotRemoved,       // file: where the old target was left; osError: why
    // Kept beside the target under a scratch name (file), by the sweep:
    heldFileKept,            // held form: left by a run that stopped in step 8
    liveRunsFile,            // held form, locked by a run that is still at work
    targetUnderScratchName,  // the very file this replacement locked
    // After a swap back: the new file (file) was written by another
    // program while it held the target's name; kept.
    otherChangeKept,
    // The old file could not take the backup's name (detail): left as file.
    backupNotMade,
  };
  ReplaceNotice(Kind what, std::string about) : kind(what), target(std::move(about)) {}

  Kind kind;
  std::string target;
  std::string file;
  int osError = 0;
  std::string detail;
  unsigned wantedMode = 0;
  unsigned keptMode = 0;
};

// How far a replacement has got with the target.
enum class ReplacementProgress {
  untouched,  // no rename yet: the target is as it was
  replaced,   // the target holds the new content; the folder is not synced
  durable,    // replaced and the folder synced
};

// What commit() gives: how it ended, how far it got, and, where the target
// was replaced, what its user should know of the new file.
struct [[nodiscard]] Committed {
  ReplaceStatus status = ReplaceStatus::success();
  ReplacementProgress progress = ReplacementProgress::untouched;
  std::vector<ReplaceNotice> notices;
};

// How far the latest commit() of this process got, also while it runs: for
// the one caller that cannot wait for commit() to return, the entry point
// when memory runs out, which must not say the target was left as it was
// once it was not.
ReplacementProgress replacementProgress() noexcept;

class Replacement {
 public:
  static ReplaceExpected<Replacement> open(const std::string& path,
                                           const ReplacementSettings& settings);

  Replacement(Replacement&&) noexcept;
  Replacement& operator=(Replacement&&) noexcept;
  ~Replacement();

  // Reads the next bytes of the file; 0 at its end.
  ReplaceExpected<std::size_t> read(std::span<char> buffer);
  ReplaceStatus write(std::string_view bytes);
  // Where the file system can share blocks between files, makes the
  // scratch file hold the file's first `length` bytes (at most the whole
  // file) in blocks shared with it, so they need not be written; later
  // writes follow them, and the result is true. Where it cannot, false:
  // the scratch file is empty and room is reserved for the new file. Call
  // it before any write; calling it again with a smaller length drops the
  // shared bytes past that length.
  ReplaceExpected<bool> shareTargetPrefix(std::uint64_t length);
  // Step 7 without the bytes of a racy file, for a caller that checks
  // cheaply before committing.
  ReplaceStatus unchanged() const;
  // How many names the file has; a rename gives only one of them the new
  // content.
  std::uint64_t linkCount() const;
  // What open() found that the user should know, whatever comes of the
  // replacement: files kept beside the target, and what the new file
  // could not be given. commit() gives them again with its own.
  const std::vector<ReplaceNotice>& notices() const;

  Committed commit() &&;
  void discard() && noexcept;

 private:
  struct Parts;
  explicit Replacement(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

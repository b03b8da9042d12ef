#pragma once

// How a replacement works: the caller's choices. The library knows nothing
// of what the file it replaces holds, and says what happened in its own
// terms (replacement.h), which the caller puts in its own words.

#include <chrono>
#include <string>

#include "replace/backoff.h"

// How its waits pause (backoff.h), beside how long they may last.
// Waiting for another holder's lock: short pauses, as a run holds it for
// milliseconds on a small file.
inline constexpr Backoff::Pauses kLockWaitPauses{std::chrono::milliseconds(1),
                                                 std::chrono::milliseconds(50)};
// A rename or open refused for a moment while another program holds the
// file (Windows), tried again for this long in all.
inline constexpr Backoff::Pauses kRefusedForNowPauses{std::chrono::milliseconds(10),
                                                      std::chrono::milliseconds(250)};
inline constexpr std::chrono::milliseconds kRefusedForNowPatience{2000};
// Reading again a file that keeps changing, until the lock timeout: the
// second reading at once, later ones after pauses that let a program end
// a burst of writes.
inline constexpr Backoff::Pauses kChangingFilePauses{std::chrono::milliseconds(1),
                                                     std::chrono::milliseconds(100)};

// Whether and how the old file is kept as a backup once the new one has
// taken its place, named as GNU's tools name backups: simple
// "<name><suffix>", numbered "<name>.~N~" (N one more than the highest
// found), or existing (numbered where a numbered backup exists, else
// simple).
struct BackupSettings {
  enum class Kind { none, simple, numbered, existing };
  Kind kind = Kind::none;
  std::string suffix = "~";
};

struct ReplacementSettings {
  // How long open() may take to get hold of the file: waiting for another
  // run to release it, or starting over while its path keeps changing.
  std::chrono::milliseconds lockTimeout{30000};
  // Whether the new file may share the old one's unchanged blocks where
  // the file system allows it (see Replacement::shareTargetPrefix); off,
  // every byte is written, as on file systems that cannot share blocks.
  bool shareBlocks = true;
  // The program's name in the names of its scratch files
  // (".<file>.<tag>-<twelve hexadecimal digits>") and of its lock, so that
  // the sweep takes only its own leftovers and only its own runs take
  // turns.
  std::string tag = "replace";
  BackupSettings backup{};
};

/*
 * Turns the replacement library's ReplaceStatus and ReplaceNotice values into the sentences the
 * user reads, and into the Status codes that pick the exit status. toldStatus uses sentenceOf to
 * pick a builder: a page moved aside, a name taken, another program's version kept, or a plain
 * reason. Each builder rests on found, which maps a ReplaceReason to its sentence and falls back
 * to refusal's "cannot <verb> <what>: <reason>" form for errors reported by the system. toldNotice
 * words each kind of notice, and keptBeside separates notices about files left beside the page
 * from notices about the new page.
 */
#include "page/replacement_sentences.h"

#include <algorithm>
#include <cstdio>

#include "base/os_error.h"

namespace {

// What the run was doing when the system refused, and what it was done to.
struct Wording {
  ReplaceAction action;
  const char* verb;
};
// Each verb is written to read between "cannot" and the name of what was acted on, so some verbs
// end in "of" or "in".
constexpr Wording kVerbs[] = {
    {ReplaceAction::open, "open"},
    {ReplaceAction::openFolder, "open the folder"},
    {ReplaceAction::examine, "examine"},
    {ReplaceAction::resolve, "resolve"},
    {ReplaceAction::lock, "lock"},
    {ReplaceAction::listFolder, "list the folder"},
    {ReplaceAction::createScratch, "create a scratch file in"},
    {ReplaceAction::read, "read"},
    {ReplaceAction::writeNew, "write the new page of"},
    {ReplaceAction::truncate, "truncate"},
    {ReplaceAction::sync, "sync"},
    {ReplaceAction::readAccess, "read the access rights of"},
    {ReplaceAction::listAttributes, "list the extended attributes of"},
    {ReplaceAction::readAttribute, "read the extended attribute"},
    {ReplaceAction::copyAttribute, "copy the extended attribute"},
    {ReplaceAction::removeAttribute, "remove the extended attribute"},
    {ReplaceAction::setOwner, "give the new page the owner and group of"},
    {ReplaceAction::setPermissions, "set the permissions of"},
    {ReplaceAction::replace, "replace"},
    {ReplaceAction::putBack, "put back"},
    {ReplaceAction::syncFolder, "sync the folder"},
};

// This is a linear search. An action missing from kVerbs gets "use", so the sentence still reads
// "cannot use <what>: <reason>".
const char* verbOf(ReplaceAction action) {
  for (const Wording& wording : kVerbs) {
    if (wording.action == action) return wording.verb;
  }
  return "use";
}

// "cannot <verb> <what>: <reason>", and what the action leaves to say.
std::string refusal(const ReplaceFailure& failure) {
  const std::string& page = failure.target;
  // A set failure.file names what was acted on, such as the folder or a scratch file. An empty one
  // means the page itself.
  std::string what = failure.file.empty() ? page : failure.file;
  switch (failure.action) {
    case ReplaceAction::readAttribute:
    case ReplaceAction::copyAttribute:
    // Attribute actions put the attribute's name before the page. For example, detail "user.x" and
    // target "a.txt" give "cannot read the extended attribute user.x of a.txt: <reason>".
    case ReplaceAction::removeAttribute: what = failure.detail + " of " + page; break;
    // For setOwner, detail is shown in brackets after the page, giving "cannot give the new page
    // the owner and group of a.txt (<detail>): <reason>".
    case ReplaceAction::setOwner: what = page + " (" + failure.detail + ")"; break;
    default: break;
  }
  std::string sentence = std::string("cannot ") + verbOf(failure.action) + " " + what + ": " +
                         describeOsError(failure.osError);
  switch (failure.action) {
    // Only writeNew and syncFolder add a tail saying where the page stands afterwards. Every other
    // action ends at the system's reason.
    case ReplaceAction::writeNew: sentence += "; " + page + " was left as it was"; break;
    case ReplaceAction::syncFolder:
      sentence += " (" + page + " holds the new entry but may not survive a power cut)";
      break;
    default: break;
  }
  // This is appended after any action's tail, so the hint to close the other program always ends
  // the sentence.
  if (failure.heldByAnother) {
    sentence += " (another program holds the page open; close it and try again)";
  }
  return sentence;
}

// A backup's name that the old page must not take, what it gives.
std::string backupRefused(const ReplaceFailure& failure) {
  const std::string& what = failure.detail;
  // detail picks the wording. Any value other than "folder", "link" or "special" is worded as
  // another user's file.
  const std::string gives = what == "folder"    ? "a folder"
                            : what == "link"    ? "a symbolic link"
                            : what == "special" ? "not a regular file"
                                                : "another user's file";
  return "cannot keep a backup of " + failure.target + " as " + failure.file + ": it is " + gives +
         "; nothing was changed";
}

const char* flagOf(ReplaceReason reason) {
  // Every reason except immutable is worded as append-only, so this is called only for immutable
  // and appendOnly.
  return reason == ReplaceReason::immutable ? "immutable (chattr +i)" : "append-only (chattr +a)";
}

std::string found(ReplaceReason reason, const ReplaceFailure& failure) {
  const std::string& page = failure.target;
  switch (reason) {
    // Failures the system reported use the generic refusal form, built from the action, the file
    // and the errno.
    case ReplaceReason::system: return refusal(failure);
    case ReplaceReason::notRegularFile: return "cannot open " + page + ": it is not a regular file";
    case ReplaceReason::untrustedLink:
      return "cannot open " + page + ": the link " + failure.file + " belongs to user " +
             failure.detail +
             ", who does not own the file it leads to; a link is followed only when it is yours "
             "or its owner owns what it leads to, as the kernel's protected_symlinks rule has it";
    case ReplaceReason::mountPoint:
      return "cannot replace " + page + ": it is a mount point, which no rename can replace";
    case ReplaceReason::immutable:
    case ReplaceReason::appendOnly:
      // A non-empty file means the flag was found on the page's folder rather than on the page.
      if (!failure.file.empty()) {
        return "cannot replace " + page + ": its folder " + failure.file + " is " + flagOf(reason) +
               ", so no file in it can be replaced";
      }
      return "cannot replace " + page + ": it is " + flagOf(reason) + ", so it cannot be replaced";
    case ReplaceReason::readOnly: return "cannot replace " + page + ": the page is read-only";
    case ReplaceReason::lockedTooLong:
      return "cannot lock " + page +
             ": another run, or another program that locks it, kept it locked for too long; try "
             "again later";
    case ReplaceReason::keptBeingReplaced:
      return "cannot lock " + page + ": it kept being replaced by another program; try again later";
    case ReplaceReason::noFreeName:
      return "cannot create a scratch file beside " + page + ": every name tried was taken";
    case ReplaceReason::changedWhileRead:
      return page + " was changed by another program while it was read";
    case ReplaceReason::movedWhileReplaced:
      return page + " was moved or removed by another program while it was replaced";
    case ReplaceReason::changedWhileReplaced:
      return page + " was changed by another program while it was replaced";
    case ReplaceReason::nameTakenWhileReplaced:
      return "another program put a new " + page + " in its place while it was replaced";
    case ReplaceReason::backupRefused: return backupRefused(failure);
    case ReplaceReason::severalMovedAside: {
      // The count is the commas plus one. For example, detail "a.1, a.2, a.3" has two commas and
      // gives 3 earlier versions.
      const std::size_t count =
          static_cast<std::size_t>(std::count(failure.detail.begin(), failure.detail.end(), ',')) +
          1;
      return "cannot open " + page + ": it is missing, and runs that did not finish left " +
             std::to_string(count) + " earlier versions of the page beside it (" + failure.detail +
             "); rename the one to keep to " + page;
    }
  }
  // Reached only for a reason the switch does not list, which is then worded as a system refusal.
  return refusal(failure);
}

// The page holds the new entry, and what another program had put at its
// name could not be put back.
std::string notPutBack(const ReplaceFailure& failure) {
  // The first part uses failure.cause, the reason that led to the put-back, and refusal then words
  // the failed put-back action itself. The sentence ends by saying where the other program's
  // version was kept.
  return found(failure.cause, failure) + ", and " + refusal(failure) + ": " + failure.target +
         " holds the new entry; the other program's version is kept as " + failure.keptAs +
         ": compare it with " + failure.target + " and keep what you need";
}

Status::Code codeOf(ReplaceOutcome outcome) {
  switch (outcome) {
    // Each outcome maps to the code of the same name, and any other value counts as failed.
    case ReplaceOutcome::notOpened: return Status::Code::notOpened;
    case ReplaceOutcome::failed: return Status::Code::failed;
    case ReplaceOutcome::changed: return Status::Code::changed;
    case ReplaceOutcome::notDurable: return Status::Code::notDurable;
  }
  return Status::Code::failed;
}

// The names of the special bits in `bits`, joined by "and".
std::string specialBits(unsigned bits) {
  // These are the set-user-ID, set-group-ID and sticky bits of a file mode, written in octal.
  constexpr struct {
    unsigned bit;
    const char* name;
  } kSpecialBits[] = {{04000, "set-user-ID"}, {02000, "set-group-ID"}, {01000, "sticky"}};
  std::string names;
  for (const auto& special : kSpecialBits) {
    if ((bits & special.bit) != 0)
      names += std::string(names.empty() ? "" : " and ") + special.name;
  }
  return names;
}

std::string modeNotKept(const ReplaceNotice& notice) {
  // lost holds the bits wanted but not kept. For example, wanted 04755 and kept 0755 leave 04000,
  // giving "a.txt lost its set-user-ID bit: ... (mode 4755 became 0755)". When only ordinary
  // permission bits differ, lost is empty and the sentence says "permission bits".
  const std::string lost = specialBits(notice.wantedMode & ~notice.keptMode);
  char modes[32];
  std::snprintf(modes, sizeof modes, "%04o became %04o", notice.wantedMode, notice.keptMode);
  return notice.target + " lost " + (lost.empty() ? "permission bits" : "its " + lost + " bit") +
         ": the system would not keep it on the new page (mode " + modes + ")";
}

// Windows: the old page moved aside could not go back to its name.
std::string notMovedBack(const ReplaceFailure& failure) {
  const std::string& page = failure.target;
  const std::string why = found(failure.cause, failure);
  // Here the other program's version holds the page's name, so the page as it was can only be
  // named under keptAs.
  if (failure.reason == ReplaceReason::nameTakenWhileReplaced) {
    return why + ", and another program put a new " + page +
           " at its name meanwhile: that version is kept as " + page +
           ", and the page as it was is kept as " + failure.keptAs;
  }
  // Otherwise the old page stayed under keptAs because renaming it back failed, and the user is
  // told to rename it.
  return why + ", and it could not be put back: " + refusal(failure) + "; it is kept as " +
         failure.keptAs + ": rename it to " + page + " to keep it";
}

// The order matters. movedAside is checked first, so that path wins even when keptAs is also set.
// A taken name comes next, then any kept version; a bare reason comes last.
std::string sentenceOf(const ReplaceFailure& failure) {
  if (failure.movedAside) return notMovedBack(failure);
  if (failure.reason == ReplaceReason::nameTakenWhileReplaced) {
    return found(failure.reason, failure) + "; the old page is kept as " + failure.keptAs;
  }
  if (!failure.keptAs.empty()) return notPutBack(failure);
  return found(failure.reason, failure);
}

}  // namespace

Status toldStatus(const ReplaceStatus& status) {
  // Success carries no sentence. Only a failure reaches sentenceOf.
  if (status.ok()) return Status::success();
  const ReplaceFailure& failure = status.failure();
  std::string sentence = sentenceOf(failure);
  return Status::failure(codeOf(failure.outcome), std::move(sentence));
}

std::string toldNotice(const ReplaceNotice& notice) {
  const std::string& page = notice.target;
  switch (notice.kind) {
    case ReplaceNotice::Kind::flagsNotSet: {
      // detail holds the chattr flag letters, one character each. For example, "ia" gives "a.txt
      // lost its flags chattr +ia: the system would not set them on the new page".
      const bool many = notice.detail.size() > 1;
      return page + " lost its flag" + (many ? "s" : "") + " chattr +" + notice.detail +
             ": the system would not set " + (many ? "them" : "it") + " on the new page";
    }
    case ReplaceNotice::Kind::modeNotKept: return modeNotKept(notice);
    case ReplaceNotice::Kind::metadataChangeLost:
      return page +
             " had its owner, permissions or attributes changed by another program while it was "
             "being replaced; that change is lost";
    case ReplaceNotice::Kind::contentChangeLost:
      return page +
             " was changed by another program while it was being replaced; that change is lost";
    case ReplaceNotice::Kind::oldNotRemoved:
      // notice.file is the name the old page was left under, so the user knows what to remove.
      return "cannot remove the old page, left as " + notice.file + ": " +
             describeOsError(notice.osError) + "; remove it once you have no use for it";
    case ReplaceNotice::Kind::backupNotMade:
      return "cannot keep the old page as the backup " + notice.detail + ": " +
             describeOsError(notice.osError) + "; it is left as " + notice.file;
    case ReplaceNotice::Kind::heldFileKept:
      // The file's content cannot be told apart here, so the sentence lists all three things it
      // may be.
      return notice.file + " was left by a run that stopped while replacing " + page +
             ": it may be the old page, another program's version of it, or that run's new "
             "page; compare it with " +
             page + ", keep what you need, then remove it";
    case ReplaceNotice::Kind::liveRunsFile:
      return notice.file + " belongs to another run that is replacing " + page +
             " right now; it was left alone";
    case ReplaceNotice::Kind::targetUnderScratchName:
      return notice.file + " is " + page +
             " itself, under the name of another run's scratch file; it was left alone";
    case ReplaceNotice::Kind::otherChangeKept:
      return page +
             " was written by another program in the instant it held the new entry; the page "
             "was put back and read again, and what was written is kept as " +
             notice.file + ": compare it with " + page + " and keep what you need";
  }
  // Reached only for a kind the switch does not list, which yields just the page's name.
  return page;
}

// True for the four kinds that name a file left beside the page. rewritePage reports these
// whatever the outcome, while the rest are told only for a replaced page.
bool keptBeside(const ReplaceNotice& notice) {
  switch (notice.kind) {
    case ReplaceNotice::Kind::heldFileKept:
    case ReplaceNotice::Kind::liveRunsFile:
    case ReplaceNotice::Kind::targetUnderScratchName:
    case ReplaceNotice::Kind::otherChangeKept: return true;
    default: return false;
  }
}

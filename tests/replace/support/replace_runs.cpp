/*
 * Drives the library as a caller would. replaceOnce opens the target, reads it whole through a
 * fixed buffer, writes the rewrite of what it read and commits, stopping at the first step that
 * fails and keeping that step's status. replaceUntilSettled repeats replaceOnce while the target
 * is found changed and gathers the notices of every try.
 */
#include "support/replace_runs.h"

#include <algorithm>

Attempt replaceOnce(const std::string& path, const Rewrite& rewrite,
                    const ReplacementSettings& settings) {
  Attempt attempt;
  ReplaceExpected<Replacement> replacement = Replacement::open(path, settings);
  if (!replacement.ok()) {
    attempt.done.status = replacement.status();
    return attempt;
  }
  attempt.opened = true;
  attempt.links = replacement->linkCount();
  char buffer[4096];
  for (;;) {
    const ReplaceExpected<std::size_t> got = replacement->read(buffer);
    if (!got.ok()) {
      attempt.done.status = got.status();
      return attempt;
    }
    if (*got == 0) break;
    attempt.read.append(buffer, *got);
  }
  if (const ReplaceStatus written = replacement->write(rewrite(attempt.read)); !written.ok()) {
    attempt.done.status = written;
    return attempt;
  }
  // commit consumes the replacement, and its result carries both the status and the notices that
  // replaceUntilSettled gathers.
  attempt.done = std::move(*replacement).commit();
  return attempt;
}

Settled replaceUntilSettled(const std::string& path, const Rewrite& rewrite, int tries,
                            const ReplacementSettings& settings) {
  Settled settled;
  for (settled.tries = 1;; ++settled.tries) {
    settled.last = replaceOnce(path, rewrite, settings);
    for (const ReplaceNotice& notice : settled.last.done.notices) {
      settled.notices.push_back(notice);
    }
    // Stops on success, on any outcome other than changed, or when the count reaches tries. With
    // the default of 5, a target changed at every try gives five attempts and returns the fifth.
    if (settled.last.done.status.outcome() != ReplaceOutcome::changed ||
        settled.last.done.status.ok() || settled.tries == tries) {
      return settled;
    }
  }
}

std::string markedNew(const std::string& old) {
  return "new:" + old;
}

bool hasNotice(const std::vector<ReplaceNotice>& notices, ReplaceNotice::Kind kind) {
  return std::any_of(notices.begin(), notices.end(),
                     [kind](const ReplaceNotice& notice) { return notice.kind == kind; });
}

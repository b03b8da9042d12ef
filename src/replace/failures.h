#pragma once

// Shorthands for the library's failures (replacement.h), so that each
// place that fails says only what is its own: the action and the file it
// concerned, or what it found. The protocol adds the step and the
// target's name (ReplaceStatus::at), once for each step.

#include <string>
#include <utility>

#include "replace/replacement.h"

// The system refused `action` on the target, or on `file` where the action
// concerns another file, for `error`.
inline ReplaceStatus systemFailure(ReplaceAction action, int error, std::string file = {},
                                   ReplaceOutcome outcome = ReplaceOutcome::failed) {
  ReplaceFailure failure;
  failure.outcome = outcome;
  failure.action = action;
  failure.file = std::move(file);
  failure.osError = error;
  return failure;
}

// The target could not be opened or examined: nothing was touched.
inline ReplaceStatus notOpened(ReplaceAction action, int error) {
  return systemFailure(action, error, {}, ReplaceOutcome::notOpened);
}

// What was found, where no call failed.
inline ReplaceStatus foundFailure(ReplaceReason reason, std::string file = {},
                                  ReplaceOutcome outcome = ReplaceOutcome::failed) {
  ReplaceFailure failure;
  failure.outcome = outcome;
  failure.reason = reason;
  failure.file = std::move(file);
  return failure;
}

// Another program changed the target: the caller reads it again.
inline ReplaceStatus changedBy(ReplaceReason reason) {
  return foundFailure(reason, {}, ReplaceOutcome::changed);
}

#pragma once

// The page's replacement in the tool's words: the replacement library
// says what happened to its target in its own terms (replace/replacement.h),
// and these are the sentences the user reads, with the codes that choose
// the exit status.

#include <string>

#include "base/status.h"
#include "replace/replacement.h"

// A failure as the run reports it: the target could not be opened
// (pageNotOpened), changed meanwhile (pageChanged), was left as it was
// (failed), or holds the new entry that may not survive a power cut
// (notDurable).
Status toldStatus(const ReplaceStatus& status);
// What the user should know of the new page, as a warning.
std::string toldNotice(const ReplaceNotice& notice);
// Whether the notice names a file kept beside the page, which the user
// hears of whatever comes of the run; the others concern the new page.
bool keptBeside(const ReplaceNotice& notice);

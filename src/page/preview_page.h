#pragma once

// A dry run: all a run does but the replacement. The page is read on its
// own, without the replacement: no lock, no sweep, no scratch file, so
// nothing is created, changed or waited for; the pass goes into nothing.

#include <cstdio>
#include <span>

#include "page/page_entry.h"
#include "page/rewrite_page.h"

// Tells on the console what rewritePage would (the report or the diff),
// then, in the report, that the page was not changed. Ends ok where the
// page would change, with noMarker where it holds none, and, for a page
// that cannot be opened or read, as a run would. It does not take the
// checks that only the replacement makes (the folder's and the page's
// flags, a mount point, the owner): a run may still fail where a dry run
// did not.
RewriteResult previewPage(std::span<const PageEntry> entries, const RewriteSettings& settings,
                          std::FILE* console);

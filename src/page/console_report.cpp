/*
 * Tells a pass's progress on the console. Reports for the first entry go out as the pass finds
 * them. The line numbers found for later entries wait in held_, one list per later entry, until
 * tellHeldReports prints them. lineOpen_ records whether the last report left its line unfinished,
 * so the next echo or dry-run note starts on a line of its own. In quiet mode every telling method
 * prints nothing, and written() checks whether what was told reached the console.
 */
#include "page/console_report.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "base/visible_text.h"
#include "page/fixed_names.h"
#include "process/console.h"

// With three entries, held_ holds two lists, for stages 1 and 2; with no entries it holds none.
ConsoleReport::ConsoleReport(std::FILE* console, std::span<const PageEntry> entries, bool quiet)
    : console_(console),
      entries_(entries),
      quiet_(quiet),
      held_(entries.empty() ? 0 : entries.size() - 1) {}

void ConsoleReport::header() {
  if (quiet_) return;
  std::fprintf(console_, "Find:    %.*s\n", static_cast<int>(kMarker.size()), kMarker.data());
  std::fputs("Replace: ", console_);
  // Reads entries_[0], so it needs at least one entry.
  std::fwrite(entries_[0].markup.data(), 1, entries_[0].markup.size(), console_);
  std::fputc('\n', console_);
}

void ConsoleReport::newReading() {
  // Keeps one list per later entry, so stage numbers still index held_.
  for (std::vector<std::int64_t>& lines : held_) lines.clear();
}

// A stage must be below the number of entries; stage k is held in held_[k-1].
void ConsoleReport::found(std::size_t stage, std::int64_t line) {
  if (quiet_) return;
  if (stage == 0) {
    tellReport(line);
  } else {
    held_[stage - 1].push_back(line);
  }
}

void ConsoleReport::tellReport(std::int64_t line) {
  std::fprintf(console_, "\n@found at Line  <%" PRId64 ">", line);
  lineOpen_ = true;
}

// The echo shows the name as given, through the console's own text where
// there is one, as the first entry's does.
void ConsoleReport::tellHeldReports() {
  if (quiet_) return;
  for (std::size_t k = 1; k < entries_.size(); ++k) {
    if (lineOpen_) std::fputc('\n', console_);
    writeText(console_, "cur name:" + entries_[k].name + "\n");
    std::fputs("Replace: ", console_);
    std::fwrite(entries_[k].markup.data(), 1, entries_[k].markup.size(), console_);
    std::fputc('\n', console_);
    lineOpen_ = false;
    for (const std::int64_t line : held_[k - 1]) tellReport(line);
  }
}

void ConsoleReport::tellNotChanged(const std::string& pagePath) {
  if (quiet_) return;
  if (lineOpen_) std::fputc('\n', console_);
  writeText(console_, "dry run: " + visibleText(pagePath) + " was not changed\n");
  lineOpen_ = false;
}

Status ConsoleReport::written() {
  // Cleared so that a nonzero errno afterwards comes from this flush.
  errno = 0;
  if (std::fflush(console_) == 0 && !std::ferror(console_)) {
    return Status::success();
  }
  int error = errno;
  if (error == 0) {  // an earlier write failed; trying again tells why
    std::clearerr(console_);
    // Once clearerr has run, a successful retry leaves error at 0, and the message falls back to
    // the fixed wording.
    error = std::fflush(console_) != 0 ? errno : 0;
  }
  return Status::failure(Status::Code::failed,
                         std::string("cannot write to standard output: ") +
                             (error != 0 ? std::strerror(error) : "an earlier write failed") +
                             "; the page was left as it was");
}

Status noMarkerFailure(const std::string& pagePath) {
  return Status::failure(Status::Code::nothingToDo,
                         pagePath + " holds no marker " + std::string(kMarker) +
                             "; nothing was added and the page was left as it was");
}

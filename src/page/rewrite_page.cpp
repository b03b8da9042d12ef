// The run's loop over the page: a pass, and another while a program that
// takes no lock keeps changing the page, until the replacement is made.

#include "page/rewrite_page.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>

#include "page/console_report.h"
#include "page/page_pass.h"
#include "page/replacement_sentences.h"
#include "page/shown_pass.h"
#include "replace/backoff.h"
#include "replace/replacement_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pass that read the whole page into a scratch file, ready to commit.
struct Pass {
  Replacement replacement;
  std::int64_t markers = 0;
};

class ReplacementSource final : public PageSource {
 public:
  explicit ReplacementSource(Replacement& replacement) : replacement_(replacement) {}
  Expected<std::size_t> read(std::span<char> buffer) override {
    ReplaceExpected<std::size_t> got = replacement_.read(buffer);
    if (!got.ok()) return toldStatus(got.status());
    return *got;
  }

 private:
  Replacement& replacement_;
};

// The new page of one pass, in its scratch file.
Status passInto(Replacement& replacement, std::span<char> buffers, const PassShowing& showing,
                std::int64_t* markers) {
  ScratchSink scratch(replacement, buffers.subspan(kReadBufferSize));
  if (Status started = scratch.start(); !started.ok()) return started;
  ReplacementSource source(replacement);
  const Expected<std::int64_t> found =
      runShownPass(source, scratch, buffers.first(kReadBufferSize), showing);
  if (!found.ok()) return found.status();
  *markers = *found;
  return scratch.flush();
}

// One pass over the page into a fresh scratch file.
Expected<Pass> passOnce(const RewriteSettings& settings, Clock::time_point deadline,
                        std::span<char> buffers, const PassShowing& showing, bool first) {
  ReplacementSettings replacementSettings = settings.replacement;
  replacementSettings.lockTimeout =
      std::max(std::chrono::milliseconds(0),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  ReplaceExpected<Replacement> replacement =
      Replacement::open(settings.pagePath, replacementSettings);
  if (!replacement.ok()) {
    return toldStatus(replacement.status());
  }
  if (first) showing.report->header();
  showing.report->newReading();
  std::int64_t markers = 0;
  if (Status passed = passInto(*replacement, buffers, showing, &markers); !passed.ok()) {
    return passed;
  }
  const Status unchanged = toldStatus(replacement->unchanged());
  if (!unchanged.ok()) {
    return unchanged;
  }
  return Pass{std::move(*replacement), markers};
}

// Why the page was read again: each reason once, with how often it came,
// so that a page that keeps changing does not fill the screen. Each
// warning is written as it comes, before the next pass, whose rename is
// past the point where the run may still run out of memory unnoticed.
class Rereads {
 public:
  void note(const std::string& reason, std::vector<std::string>* warnings) {
    auto seen = std::find_if(reasons_.begin(), reasons_.end(),
                             [&](const Reason& known) { return known.text == reason; });
    if (seen == reasons_.end()) {
      reasons_.push_back({reason, warnings->size(), 0});
      warnings->emplace_back();
      seen = reasons_.end() - 1;
    }
    ++seen->count;
    (*warnings)[seen->at] = reason + ", so it was read again from the start" +
                            (seen->count > 1 ? " (" + std::to_string(seen->count) + " times)" : "");
  }

 private:
  struct Reason {
    std::string text;
    std::size_t at;  // its warning's place
    int count;
  };
  std::vector<Reason> reasons_;
};

// What the user hears of files kept beside the page, whatever comes of the
// run; once each. A file this run kept for another program's change is
// beside the page when the next pass opens it, which cannot tell it from
// one a stopped run left: it is not named again as that.
class KeptFiles {
 public:
  void tell(const std::vector<ReplaceNotice>& notices, std::vector<std::string>* warnings) {
    for (const ReplaceNotice& notice : notices) {
      if (!keptBeside(notice)) continue;
      if (notice.kind == ReplaceNotice::Kind::otherChangeKept)
        keptByThisRun_.push_back(notice.file);
      if (notice.kind == ReplaceNotice::Kind::heldFileKept &&
          std::find(keptByThisRun_.begin(), keptByThisRun_.end(), notice.file) !=
              keptByThisRun_.end()) {
        continue;
      }
      std::string told = toldNotice(notice);
      if (std::find(warnings->begin(), warnings->end(), told) == warnings->end()) {
        warnings->push_back(std::move(told));
      }
    }
  }

 private:
  std::vector<std::string> keptByThisRun_;
};

// The page holds no marker: the scratch file goes, and the page is left
// as it was.
Status noMarkerIn(Pass& pass, ConsoleReport& report, const std::string& pagePath, KeptFiles& kept,
                  RewriteResult& result) {
  kept.tell(pass.replacement.notices(), &result.warnings);
  std::move(pass.replacement).discard();
  // A report that did not arrive fails the run as on every other path.
  Status written = report.written();
  if (!written.ok()) return written;
  return noMarkerFailure(pagePath);
}

// Puts the pass's new page in the page's place, adding to result what its
// user should hear of a replaced page. The warning about other names is
// made before the rename, in room reserved for it: past the rename, the
// run allocates nothing that could fail and make the status say the page
// was left as it was.
Status commitPass(Pass& pass, const std::string& pagePath, KeptFiles& kept, RewriteResult& result) {
  const std::uint64_t names = pass.replacement.linkCount();
  std::string namesWarning;
  if (names > 1) {
    namesWarning = pagePath + " has " + std::to_string(names) +
                   " names; only this one holds the new entry, the others keep the old page";
    result.warnings.reserve(result.warnings.size() + 1);
  }
  Committed done = std::move(pass.replacement).commit();
  if (done.status.ok() || done.status.outcome() == ReplaceOutcome::notDurable) {
    if (names > 1) result.warnings.push_back(std::move(namesWarning));
    for (const ReplaceNotice& notice : done.notices) {
      if (!keptBeside(notice)) result.warnings.push_back(toldNotice(notice));
    }
  }
  kept.tell(done.notices, &result.warnings);
  return toldStatus(done.status);
}

}  // namespace

RewriteResult rewritePage(std::span<const PageEntry> entries, const RewriteSettings& settings,
                          std::FILE* console) {
  const auto deadline = Clock::now() + settings.replacement.lockTimeout;
  Backoff rereadPauses(kChangingFilePauses, deadline);
  // One allocation per run; the pass itself allocates nothing. Left
  // uninitialised, so a small page touches only the memory it uses.
  const auto buffers = std::make_unique_for_overwrite<char[]>(kReadBufferSize + kWriteBufferSize);
  const std::span<char> all(buffers.get(), kReadBufferSize + kWriteBufferSize);
  RewriteResult result;
  Rereads rereads;
  KeptFiles kept;
  ConsoleReport report(console, entries, settings.showDiff);
  const PassShowing showing =
      showingOf(entries, report, settings.showDiff ? console : nullptr, settings.pagePath);
  for (bool first = true;; first = false) {
    Expected<Pass> pass = passOnce(settings, deadline, all, showing, first);
    if (pass.ok()) report.tellHeldReports();
    if (pass.ok() && pass->markers == 0) {
      result.status = noMarkerIn(*pass, report, settings.pagePath, kept, result);
      return result;
    }
    Status status = pass.ok() ? report.written() : pass.status();
    if (status.ok()) status = commitPass(*pass, settings.pagePath, kept, result);
    // Changed by another program after it was read (commit checks again
    // right before the rename): read it again so that change is kept, at
    // once the first time; a page that keeps changing is given pauses in
    // which to end what is writing it.
    if (status.code() == Status::Code::changed) {
      if (first ? !rereadPauses.expired() : rereadPauses.pause()) {
        rereads.note(status.message(), &result.warnings);
        continue;
      }
      status = Status::failure(Status::Code::failed,
                               status.message() + " and kept changing; try again later");
    }
    result.status = std::move(status);
    return result;
  }
}

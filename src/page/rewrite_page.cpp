#include "page/rewrite_page.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "page/copy_with_substitution.h"

namespace {

using Clock = std::chrono::steady_clock;

RewriteResult resultFor(const Status& status, RewriteResult result) {
  switch (status.code()) {
    case Status::Code::ok: result.outcome = RewriteResult::Outcome::rewritten; break;
    case Status::Code::notDurable: result.outcome = RewriteResult::Outcome::notDurable; break;
    case Status::Code::pageNotOpened: result.outcome = RewriteResult::Outcome::pageNotOpened; break;
    default: result.outcome = RewriteResult::Outcome::failed; break;
  }
  result.message = status.message();
  return result;
}

void printHeader(std::FILE* console, std::string_view entry) {
  std::fprintf(console, "Find:    %.*s\n", static_cast<int>(kMarker.size()), kMarker.data());
  std::fputs("Replace: ", console);
  std::fwrite(entry.data(), 1, entry.size(), console);
  std::fputc('\n', console);
}

// A report that cannot be written (a closed pipe, a full device) fails the
// run while the page can still be left as it was.
Status consoleWritten(std::FILE* console) {
  errno = 0;
  if (std::fflush(console) == 0 && !std::ferror(console)) {
    return Status();
  }
  int error = errno;
  if (error == 0) {  // an earlier write failed; trying again tells why
    std::clearerr(console);
    error = std::fflush(console) != 0 ? errno : 0;
  }
  return Status::failure(Status::Code::failed,
                         std::string("cannot write to standard output: ") +
                             (error != 0 ? std::strerror(error) : "an earlier write failed") +
                             "; the page was left as it was");
}

// One pass over the page into a fresh scratch file.
Status passOnce(PageReplacement& replacement, std::string_view entry,
                const RewriteSettings& settings, Clock::time_point deadline,
                std::span<char> buffers, std::FILE* console, bool showHeader,
                std::int64_t* markers) {
  ReplacementSettings replacementSettings = settings.replacement;
  replacementSettings.lockTimeout =
      std::max(std::chrono::milliseconds(0),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  Status status = replacement.open(settings.pagePath, replacementSettings);
  if (!status.ok()) {
    return status;
  }
  if (showHeader) {
    printHeader(console, entry);
  }
  status = copyWithSubstitution(replacement, kMarker, entry, buffers.first(kReadBufferSize),
                                buffers.subspan(kReadBufferSize), console, markers);
  return status.ok() ? replacement.unchanged() : status;
}

}  // namespace

RewriteResult rewritePage(std::string_view entry, const RewriteSettings& settings,
                          std::FILE* console) {
  const auto deadline = Clock::now() + settings.replacement.lockTimeout;
  // One allocation per run; the pass itself allocates nothing. Left
  // uninitialised, so a small page touches only the memory it uses.
  const auto buffers = std::make_unique_for_overwrite<char[]>(kReadBufferSize + kWriteBufferSize);
  const std::span<char> all(buffers.get(), kReadBufferSize + kWriteBufferSize);
  RewriteResult result;
  std::int64_t markers = 0;
  for (bool first = true;; first = false) {
    PageReplacement replacement;
    Status status = passOnce(replacement, entry, settings, deadline, all, console, first, &markers);
    if (status.code() == Status::Code::pageChanged) {
      if (Clock::now() < deadline) {
        result.warnings.push_back(status.message() + ", so it was read again from the start");
        continue;
      }
      status = Status::failure(Status::Code::failed,
                               status.message() + " and kept changing; try again later");
    }
    if (status.ok() && markers == 0) {
      replacement.discard();
      result.outcome = RewriteResult::Outcome::noMarker;
      result.message = settings.pagePath + " holds no marker " + std::string(kMarker) +
                       "; nothing was added and the page was left as it was";
      return result;
    }
    if (status.ok()) {
      status = consoleWritten(console);
    }
    if (status.ok() && replacement.linkCount() > 1) {
      result.warnings.push_back(settings.pagePath + " has " +
                                std::to_string(replacement.linkCount()) +
                                " names; only this one holds the new entry, the others keep "
                                "the old page");
    }
    return resultFor(status.ok() ? replacement.commit() : status, std::move(result));
  }
}

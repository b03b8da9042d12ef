// The page pass: the page is read once, start to end, into the scratch
// file of a replacement, every marker replaced by the entry on the way.

#include "page/rewrite_page.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "page/marker_substitution.h"
#include "page/replacement_sentences.h"

namespace {

using Clock = std::chrono::steady_clock;

// The pass streams through these two buffers whatever the size of the
// page or its lines.
constexpr std::size_t kReadBufferSize = 1 << 20;
constexpr std::size_t kWriteBufferSize = 1 << 20;

// Gathers the small pieces of the page pass (entries, short spans between
// markers) into one fixed buffer, and passes large spans straight through,
// so the pass makes few system calls and copies little.
class BufferedWriter {
 public:
  BufferedWriter(Replacement& target, std::span<char> buffer) : target_(target), buffer_(buffer) {}

  Status write(std::string_view bytes);
  Status flush();

 private:
  Replacement& target_;
  std::span<char> buffer_;
  std::size_t used_ = 0;
};

Status BufferedWriter::write(std::string_view bytes) {
  // Large spans, which carry almost all of a big page, are never copied.
  const bool large = bytes.size() >= buffer_.size() / 2;
  if (large || bytes.size() > buffer_.size() - used_) {
    Status status = flush();
    if (!status.ok()) {
      return status;
    }
    if (large) {
      return toldStatus(target_.write(bytes));
    }
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return Status::success();
}

Status BufferedWriter::flush() {
  if (used_ == 0) {
    return Status::success();
  }
  const std::string_view pending(buffer_.data(), used_);
  used_ = 0;
  return toldStatus(target_.write(pending));
}

// Up to the first marker the new page is the old one byte for byte. Where
// the scratch file already holds the old page in shared blocks, those bytes
// are counted rather than written, and the first marker cuts the shared
// copy at its offset; the rest is written as usual.
class ScratchSink final : public SubstitutionSink {
 public:
  ScratchSink(Replacement& replacement, BufferedWriter& writer, std::FILE* console,
              bool pageIsShared)
      : replacement_(replacement), writer_(writer), console_(console), skipping_(pageIsShared) {}

  Status write(std::string_view bytes) override {
    if (skipping_) {
      if (!markerSeen_) {
        unchanged_ += bytes.size();
        return Status::success();
      }
      skipping_ = false;
      const ReplaceExpected<bool> shared = replacement_.shareTargetPrefix(unchanged_);
      if (!shared.ok()) {
        return toldStatus(shared.status());
      }
    }
    return writer_.write(bytes);
  }
  void markerFound(std::int64_t line) override {
    std::fprintf(console_, "\n@found at Line  <%" PRId64 ">", line);
    markerSeen_ = true;
  }

 private:
  Replacement& replacement_;
  BufferedWriter& writer_;
  std::FILE* console_;
  bool skipping_;
  bool markerSeen_ = false;
  std::uint64_t unchanged_ = 0;  // page bytes before the first marker
};

// Copies the page into the scratch file of the replacement with every
// marker replaced by the entry, printing one match report per marker to the
// console, and gives the number of markers. Streams through the two given
// buffers and allocates nothing. Where the file system can share blocks
// between files, the unchanged part before the first marker is shared with
// the page instead of written.
Expected<std::int64_t> copyWithSubstitution(Replacement& replacement, std::string_view marker,
                                            std::string_view entry, std::span<char> readBuffer,
                                            std::span<char> writeBuffer, std::FILE* console) {
  const ReplaceExpected<bool> pageIsShared =
      replacement.shareTargetPrefix(std::numeric_limits<std::uint64_t>::max());
  if (!pageIsShared.ok()) {
    return toldStatus(pageIsShared.status());
  }
  BufferedWriter writer(replacement, writeBuffer);
  ScratchSink sink(replacement, writer, console, *pageIsShared);
  MarkerSubstitution substitution(marker, entry);
  for (;;) {
    const ReplaceExpected<std::size_t> got = replacement.read(readBuffer);
    if (!got.ok()) {
      return toldStatus(got.status());
    }
    const Status status = *got == 0
                              ? substitution.finish(sink)
                              : substitution.feed(std::string_view(readBuffer.data(), *got), sink);
    if (!status.ok()) {
      return status;
    }
    if (*got == 0) {
      break;
    }
  }
  const Status flushed = writer.flush();
  if (!flushed.ok()) {
    return flushed;
  }
  return substitution.markersFound();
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
    return Status::success();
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

// A pass that read the whole page into a scratch file, ready to commit.
struct Pass {
  Replacement replacement;
  std::int64_t markers = 0;
};

// One pass over the page into a fresh scratch file.
Expected<Pass> passOnce(std::string_view entry, const RewriteSettings& settings,
                        Clock::time_point deadline, std::span<char> buffers, std::FILE* console,
                        bool showHeader) {
  ReplacementSettings replacementSettings = settings.replacement;
  replacementSettings.lockTimeout =
      std::max(std::chrono::milliseconds(0),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  ReplaceExpected<Replacement> replacement =
      Replacement::open(settings.pagePath, replacementSettings);
  if (!replacement.ok()) {
    return toldStatus(replacement.status());
  }
  if (showHeader) {
    printHeader(console, entry);
  }
  const Expected<std::int64_t> markers =
      copyWithSubstitution(*replacement, kMarker, entry, buffers.first(kReadBufferSize),
                           buffers.subspan(kReadBufferSize), console);
  if (!markers.ok()) {
    return markers.status();
  }
  const Status unchanged = toldStatus(replacement->unchanged());
  if (!unchanged.ok()) {
    return unchanged;
  }
  return Pass{std::move(*replacement), *markers};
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

}  // namespace

RewriteResult rewritePage(std::string_view entry, const RewriteSettings& settings,
                          std::FILE* console) {
  const auto deadline = Clock::now() + settings.replacement.lockTimeout;
  // One allocation per run; the pass itself allocates nothing. Left
  // uninitialised, so a small page touches only the memory it uses.
  const auto buffers = std::make_unique_for_overwrite<char[]>(kReadBufferSize + kWriteBufferSize);
  const std::span<char> all(buffers.get(), kReadBufferSize + kWriteBufferSize);
  RewriteResult result;
  Rereads rereads;
  for (bool first = true;; first = false) {
    Expected<Pass> pass = passOnce(entry, settings, deadline, all, console, first);
    Status status = pass.ok() ? Status::success() : pass.status();
    if (status.ok() && pass->markers == 0) {
      std::move(pass->replacement).discard();
      // A report that did not arrive fails the run as on every other path.
      result.status = consoleWritten(console);
      if (result.status.ok()) {
        result.status = Status::failure(
            Status::Code::noMarker, settings.pagePath + " holds no marker " + std::string(kMarker) +
                                        "; nothing was added and the page was left as it was");
      }
      return result;
    }
    if (status.ok()) {
      status = consoleWritten(console);
    }
    const std::uint64_t names = status.ok() ? pass->replacement.linkCount() : 1;
    // Written before the rename: past it, the run allocates nothing that
    // could fail and make the status say the page was left as it was.
    std::string namesWarning;
    if (names > 1) {
      namesWarning = settings.pagePath + " has " + std::to_string(names) +
                     " names; only this one holds the new entry, the others keep the old page";
      result.warnings.reserve(result.warnings.size() + 1);
    }
    std::vector<std::string> commitWarnings;
    if (status.ok()) {
      Committed done = std::move(pass->replacement).commit();
      status = toldStatus(done.status);
      for (const ReplaceNotice& notice : done.notices) commitWarnings.push_back(toldNotice(notice));
    }
    // Changed by another program after it was read (commit checks again
    // right before the rename): read it again so that change is kept.
    if (status.code() == Status::Code::pageChanged) {
      if (Clock::now() < deadline) {
        rereads.note(status.message(), &result.warnings);
        continue;
      }
      status = Status::failure(Status::Code::failed,
                               status.message() + " and kept changing; try again later");
    }
    const bool replaced = status.ok() || status.code() == Status::Code::notDurable;
    if (replaced && names > 1) {
      result.warnings.push_back(std::move(namesWarning));
    }
    if (replaced) {
      for (std::string& warning : commitWarnings) result.warnings.push_back(std::move(warning));
    }
    result.status = std::move(status);
    return result;
  }
}

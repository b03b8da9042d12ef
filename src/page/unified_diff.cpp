#include "page/unified_diff.h"

#include <utility>

#include "page/fixed_names.h"

namespace {

constexpr std::size_t kContext = 3;
constexpr std::size_t kKeptRoom = 4 << 20;
constexpr std::string_view kNoNewline = "\n\\ No newline at end of file\n";

std::int64_t markersIn(std::string_view line) {
  std::int64_t count = 0;
  for (std::size_t at = findMarker(line, kMarker, 0); at != std::string_view::npos;
       at = findMarker(line, kMarker, at + kMarker.size())) {
    ++count;
  }
  return count;
}

void appendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (!line.ends_with('\n')) out += kNoNewline;
}

// Each line of lines, marked.
std::int64_t appendLines(std::string& out, char mark, std::string_view lines) {
  std::int64_t count = 0;
  while (!lines.empty()) {
    const std::size_t feed = lines.find('\n');
    const std::size_t end = feed == std::string_view::npos ? lines.size() : feed + 1;
    appendLine(out, mark, lines.substr(0, end));
    lines.remove_prefix(end);
    ++count;
  }
  return count;
}

// As GNU diff writes a file's name: in double quotes with C's escapes
// where it holds a space, a quote, a backslash, a control character or a
// byte beyond ASCII, which patch reads back; else as it is. Unquoted,
// patch would end the name at its first space.
std::string diffFileName(std::string_view name) {
  static constexpr std::string_view kEscaped = "\a\b\t\n\v\f\r\"\\";
  static constexpr std::string_view kLetters = "abtnvfr\"\\";
  std::string quoted;
  bool needsQuotes = false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (const std::size_t at = kEscaped.find(c); at != std::string_view::npos) {
      quoted += '\\';
      quoted += kLetters[at];
    } else if (byte < 0x20 || byte >= 0x80) {
      quoted += '\\';
      for (const int shift : {6, 3, 0}) quoted += static_cast<char>('0' + ((byte >> shift) & 7));
    } else {
      needsQuotes = needsQuotes || c == ' ';
      quoted += c;
      continue;
    }
    needsQuotes = true;
  }
  return needsQuotes ? "\"" + quoted + "\"" : quoted;
}

// As diff writes a range: its first line and its length, the length left
// out when it is 1, and an empty range named by the line before it.
std::string range(std::int64_t start, std::int64_t count) {
  if (count == 1) return std::to_string(start);
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

}  // namespace

std::size_t UnifiedDiff::Pending::afterLineFeeds(std::int64_t count) {
  const std::string_view pending = view();
  while (feedsFound < count) {
    const std::size_t feed = pending.find('\n', searched);
    if (feed == std::string_view::npos) {
      searched = pending.size();
      return std::string_view::npos;
    }
    searched = feed + 1;
    ++feedsFound;
  }
  return searched;  // the search stops right after the count-th
}

void UnifiedDiff::Pending::take(std::size_t count) {
  start += count;
  searched = 0;
  feedsFound = 0;
  // A page's very long line leaves no room behind once it is paired.
  if (start == bytes.size() && bytes.capacity() > kKeptRoom) {
    bytes = std::string();
    start = 0;
    return;
  }
  // Dropped from the front now and then, not at every line.
  if (start > (1u << 16) && start > bytes.size() / 2) {
    bytes.erase(0, start);
    start = 0;
  }
}

UnifiedDiff::UnifiedDiff(std::FILE* out, std::string label, std::int64_t lineFeedsPerMarker)
    : out_(out), label_(std::move(label)), lineFeedsPerMarker_(lineFeedsPerMarker) {}

void UnifiedDiff::old(std::string_view bytes) {
  old_.bytes += bytes;
}

Status UnifiedDiff::write(std::string_view bytes) {
  new_.bytes += bytes;
  pairLines(false);
  return Status::success();
}

// An old line and the new lines it became: the line alone where it holds
// no marker, else the lines its markers' entries add too. A last old line
// without a line feed becomes all that is left of the new page.
void UnifiedDiff::pairLines(bool atEnd) {
  for (;;) {
    std::size_t oldEnd = old_.afterLineFeeds(1);
    if (oldEnd == std::string_view::npos) {
      if (!atEnd || old_.view().empty()) return;
      oldEnd = old_.view().size();
    }
    const std::string_view oldLine = old_.view().substr(0, oldEnd);
    if (frontMarkers_ < 0) frontMarkers_ = markersIn(oldLine);
    const std::size_t newEnd = oldLine.ends_with('\n')
                                   ? new_.afterLineFeeds(1 + frontMarkers_ * lineFeedsPerMarker_)
                                   : new_.view().size();
    if (newEnd == std::string_view::npos) return;
    const std::string_view newLines = new_.view().substr(0, newEnd);
    if (frontMarkers_ == 0) {
      outOfStep_ = outOfStep_ || newLines != oldLine;
      unchanged(oldLine);
    } else {
      changed(oldLine, newLines);
    }
    old_.take(oldLine.size());
    new_.take(newLines.size());
    frontMarkers_ = -1;
  }
}

void UnifiedDiff::unchanged(std::string_view line) {
  ++oldLines_;
  ++newLines_;
  if (!open_) {
    before_.emplace_back(line);
    if (before_.size() > kContext) before_.pop_front();
    return;
  }
  endChange();
  after_.emplace_back(line);
  // Seven unchanged lines part two hunks: three close this one, three open
  // the next.
  if (after_.size() > 2 * kContext) {
    closeHunk(kContext);
    before_.assign(after_.end() - kContext, after_.end());
    after_.clear();
  }
}

void UnifiedDiff::changed(std::string_view oldLine, std::string_view newLines) {
  if (!open_) openHunk();
  appendContext(after_.size());
  oldCount_ += static_cast<std::int64_t>(after_.size());
  newCount_ += static_cast<std::int64_t>(after_.size());
  after_.clear();
  appendLine(removed_, '-', oldLine);
  const std::int64_t added = appendLines(added_, '+', newLines);
  ++oldCount_;
  newCount_ += added;
  ++oldLines_;
  newLines_ += added;
}

void UnifiedDiff::openHunk() {
  open_ = true;
  const auto context = static_cast<std::int64_t>(before_.size());
  oldStart_ = oldLines_ - context + 1;
  newStart_ = newLines_ - context + 1;
  oldCount_ = context;
  newCount_ = context;
  body_.clear();
  std::string lines;
  for (const std::string& line : before_) appendLine(lines, ' ', line);
  body_.push_back(std::move(lines));
  before_.clear();
}

// A change is written as diff writes it: its old lines, then its new ones.
void UnifiedDiff::endChange() {
  if (removed_.empty()) return;
  body_.push_back(std::exchange(removed_, std::string()));
  body_.push_back(std::exchange(added_, std::string()));
}

// The first count unchanged lines after the change, as context.
void UnifiedDiff::appendContext(std::size_t count) {
  std::string lines;
  for (std::size_t k = 0; k < count && k < after_.size(); ++k) appendLine(lines, ' ', after_[k]);
  body_.push_back(std::move(lines));
}

void UnifiedDiff::closeHunk(std::size_t context) {
  endChange();
  appendContext(context);
  const auto shown = static_cast<std::int64_t>(std::min(context, after_.size()));
  oldCount_ += shown;
  newCount_ += shown;
  if (!filesNamed_) {
    const std::string name = diffFileName(label_);
    const std::string files = "--- " + name + "\n+++ " + name + "\n";
    std::fwrite(files.data(), 1, files.size(), out_);
    filesNamed_ = true;
  }
  const std::string header =
      "@@ -" + range(oldStart_, oldCount_) + " +" + range(newStart_, newCount_) + " @@\n";
  std::fwrite(header.data(), 1, header.size(), out_);
  for (const std::string& piece : body_) std::fwrite(piece.data(), 1, piece.size(), out_);
  body_.clear();
  open_ = false;
}

Status UnifiedDiff::finish() {
  pairLines(true);
  if (open_) closeHunk(kContext);
  if (outOfStep_ || !old_.view().empty() || !new_.view().empty()) {
    return Status::failure(Status::Code::failed,
                           "cannot show the change as a diff: the new page did not follow the old "
                           "one line for line; " +
                               label_ + " was left as it was");
  }
  return Status::success();
}

Expected<std::size_t> DiffedSource::read(std::span<char> buffer) {
  const Expected<std::size_t> got = source_.read(buffer);
  if (got.ok()) diff_.old(std::string_view(buffer.data(), *got));
  return got;
}

Status DiffedSink::write(std::string_view bytes) {
  const Status written = page_.write(bytes);
  if (!written.ok()) return written;
  return diff_.write(bytes);
}

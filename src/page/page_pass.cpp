#include "page/page_pass.h"

#include <cstring>
#include <limits>
#include <vector>

#include "page/fixed_names.h"
#include "page/replacement_sentences.h"

namespace {

// One stage of the chain: what its substitution writes goes on into the
// next stage's substitution, or, after the last stage, out of the pass.
// Only the first stage's markers are the page's: a later stage finds the
// marker that ends an earlier entry, after that entry's bytes, so until
// the page's own first marker every byte that leaves the pass is the page's.
class Stage final : public SubstitutionSink {
 public:
  Stage(std::size_t index, MatchListener& matches, SubstitutionSink& out)
      : index_(index), matches_(matches), out_(out) {}

  void passTo(MarkerSubstitution& next, Stage& nextStage) {
    next_ = &next;
    nextStage_ = &nextStage;
  }
  Status write(std::string_view bytes) override {
    return next_ != nullptr ? next_->feed(bytes, *nextStage_) : out_.write(bytes);
  }
  void markerFound(std::int64_t line) override {
    matches_.found(index_, line);
    if (index_ == 0) out_.markerFound(line);
  }

 private:
  std::size_t index_;
  MatchListener& matches_;
  SubstitutionSink& out_;
  MarkerSubstitution* next_ = nullptr;
  Stage* nextStage_ = nullptr;
};

}  // namespace

Expected<std::int64_t> runPass(PageSource& source, std::span<const std::string_view> entries,
                               std::span<char> readBuffer, SubstitutionSink& out,
                               MatchListener& matches) {
  // Made once a pass and linked once all stand, so no stage moves.
  std::vector<MarkerSubstitution> substitutions;
  std::vector<Stage> stages;
  substitutions.reserve(entries.size());
  stages.reserve(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    substitutions.emplace_back(kMarker, entries[k]);
    stages.emplace_back(k, matches, out);
  }
  for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
    stages[k].passTo(substitutions[k + 1], stages[k + 1]);
  }
  for (;;) {
    const Expected<std::size_t> got = source.read(readBuffer);
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    const Status fed = substitutions[0].feed(std::string_view(readBuffer.data(), *got), stages[0]);
    if (!fed.ok()) return fed;
  }
  // Each stage's held bytes reach the next before that one finishes.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Status finished = substitutions[k].finish(stages[k]);
    if (!finished.ok()) return finished;
  }
  return substitutions[0].markersFound();
}

Status ScratchSink::start() {
  const ReplaceExpected<bool> shared =
      replacement_.shareTargetPrefix(std::numeric_limits<std::uint64_t>::max());
  if (!shared.ok()) return toldStatus(shared.status());
  skipping_ = *shared;
  return Status::success();
}

// Up to the first marker the new page is the old one byte for byte. Where
// the scratch file already holds the old page in shared blocks, those bytes
// are counted rather than written, and the first marker cuts the shared
// copy at its offset; the rest is written as usual.
Status ScratchSink::write(std::string_view bytes) {
  if (skipping_) {
    if (!markerSeen_) {
      unchanged_ += bytes.size();
      return Status::success();
    }
    skipping_ = false;
    const ReplaceExpected<bool> shared = replacement_.shareTargetPrefix(unchanged_);
    if (!shared.ok()) return toldStatus(shared.status());
  }
  return buffered(bytes);
}

void ScratchSink::markerFound(std::int64_t) {
  markerSeen_ = true;
}

// Gathers the small pieces of the pass (entries, short spans between
// markers) into the buffer, and passes large spans, which carry almost all
// of a big page, straight through, so the pass makes few system calls and
// copies little.
Status ScratchSink::buffered(std::string_view bytes) {
  const bool large = bytes.size() >= buffer_.size() / 2;
  if (large || bytes.size() > buffer_.size() - used_) {
    Status status = flush();
    if (!status.ok()) return status;
    if (large) return toldStatus(replacement_.write(bytes));
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return Status::success();
}

Status ScratchSink::flush() {
  if (used_ == 0) return Status::success();
  const std::string_view pending(buffer_.data(), used_);
  used_ = 0;
  return toldStatus(replacement_.write(pending));
}

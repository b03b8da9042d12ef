// What making, writing and ending the scratch file means on every
// platform; the calls that create, write, sync, rename and remove it are
// each platform's (scratch_file_<platform>.cpp).

#include "replace/scratch_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/random_bytes.h"
#include "replace/block_sharing.h"
#include "replace/failures.h"
#include "replace/file_calls.h"
#include "replace/interrupt_cleanup.h"
#include "replace/scratch_name.h"

namespace {

// How far the writing may run ahead of the disk before it is handed over.
constexpr std::uint64_t kWritebackStep = 8 << 20;
// Names drawn before giving up: each is taken only by a file of that very
// name, which ten random hexadecimal digits make all but impossible.
constexpr int kNamesToDraw = 100;

std::string randomScratchSuffix() {
  std::array<unsigned char, kScratchRandomBytes> bytes{};
  randomBytes(bytes);
  return scratchSuffix<char>(bytes);
}

}  // namespace

ScratchFile::ScratchFile(NativeFile file, std::string name, NativeState& state)
    : file_(file), name_(std::move(name)), state_(&state) {}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)),
      name_(std::move(other.name_)),
      state_(other.state_),
      created_(other.created_),
      named_(std::exchange(other.named_, false)),
      written_(other.written_),
      writebackStarted_(other.writebackStarted_),
      isClone_(other.isClone_),
      shared_(other.shared_),
      hashing_(other.hashing_),
      writtenHash_(other.writtenHash_) {}

// Created and armed under one hold, which ends before anything else is
// asked of the file: an interrupt between the two would leave the file
// behind.
ReplaceExpected<ScratchFile> ScratchFile::create(NativeState& state, const LockedFile& target,
                                                 bool withTargetAccess) {
  for (int attempt = 0; attempt < kNamesToDraw; ++attempt) {
    std::optional<ScratchFile> made;
    {
      InterruptHold hold;
      ReplaceExpected<std::optional<ScratchFile>> named =
          createNamed(state, target, randomScratchSuffix(), withTargetAccess);
      if (!named.ok()) return named.status();
      if (!*named) continue;  // the name is taken
      made.emplace(std::move(**named));
      made->armForInterrupts();
    }
    const std::optional<FileStamp> created = stampNowOf(made->file_);
    if (!created) return systemFailure(ReplaceAction::examine, lastSystemError(), made->name_);
    made->created_ = *created;
    return std::move(*made);
  }
  return foundFailure(ReplaceReason::noFreeName);
}

// Removed before it is disarmed, so that an interrupt meanwhile still
// removes it; closed last, so that its name cannot be given to another
// file while it is removed.
void ScratchFile::discard() noexcept {
  if (!named_ && file_ == kNoFile) return;  // ended already, or moved from
  InterruptHold hold;
  if (named_) {
    removeNamed();
    disarmCleanup();
    named_ = false;
  }
  closeNow(file_);
}

ReplaceExpected<std::size_t> ScratchFile::readAt(std::uint64_t offset,
                                                 std::span<char> buffer) const {
  const std::optional<std::size_t> got = readBytesAt(file_, offset, buffer);
  if (!got) return systemFailure(ReplaceAction::read, lastSystemError(), name_);
  return *got;
}

void ScratchFile::kept() {
  disarmCleanup();
  named_ = false;
}

// A failure names the target the file was to become, which is left as it
// was, not this file, which is then removed.
ReplaceStatus ScratchFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::optional<std::size_t> count = writeBytes(file_, bytes);
    if (!count) return systemFailure(ReplaceAction::writeNew, lastSystemError());
    if (hashing_) writtenHash_.add(bytes.substr(0, *count));
    bytes.remove_prefix(*count);
    written_ += *count;
  }
  if (written_ - writebackStarted_ >= kWritebackStep) {
    startWriteback(file_, writebackStarted_, written_ - writebackStarted_);
    writebackStarted_ = written_;
  }
  return ReplaceStatus::success();
}

ReplaceExpected<bool> ScratchFile::shareTargetPrefix(const LockedFile& target, std::uint64_t length,
                                                     bool allowed) {
  const std::uint64_t targetSize = target.stamp().size;
  if (!isClone_) {
    ReplaceExpected<bool> cloned = false;
    if (allowed && targetSize > 0) cloned = cloneInto(target.handle(), file_, name_);
    if (!cloned.ok() || !*cloned) {
      // Reserved only here: on XFS, a file that had space reserved keeps
      // what it is given past its end, which a clone must not inherit.
      if (cloned.ok()) reserveSpace(file_, targetSize);
      return cloned;
    }
    isClone_ = true;
  }
  const std::uint64_t shared = std::min(length, targetSize);
  ReplaceStatus status = truncateTo(shared);
  if (!status.ok()) return status;
  written_ = shared;
  writebackStarted_ = shared;
  shared_ = shared;
  return true;
}

ReplaceExpected<FileStamp> ScratchFile::stampNow() const {
  const std::optional<FileStamp> now = stampNowOf(file_);
  if (!now) return systemFailure(ReplaceAction::examine, lastSystemError(), name_);
  return *now;
}

namespace {

// The hash of the file's bytes from `from` to its end.
ReplaceExpected<ContentHash> hashFrom(const ScratchFile& file, std::uint64_t from) {
  ContentHash hash;
  std::vector<char> buffer(1 << 16);
  for (std::uint64_t offset = from;;) {
    const ReplaceExpected<std::size_t> got = file.readAt(offset, buffer);
    if (!got.ok()) return got.status();
    if (*got == 0) return hash;
    hash.add(std::string_view(buffer.data(), *got));
    offset += *got;
  }
}

}  // namespace

ReplaceExpected<bool> ScratchFile::holdsWhatWasWritten(const FileStamp& before,
                                                       const ContentHash* sharedBytes) {
  const ReplaceExpected<FileStamp> now = stampNow();
  if (!now.ok()) return now.status();
  if (now->size != before.size || now->modified != before.modified) return false;
  if (!hashing_) return true;
  if (shared_ > 0) {
    if (sharedBytes == nullptr) return false;
    ContentHash prefix;
    std::vector<char> buffer(1 << 16);
    for (std::uint64_t offset = 0; offset < shared_;) {
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), shared_ - offset));
      const ReplaceExpected<std::size_t> got = readAt(offset, std::span(buffer).first(wanted));
      if (!got.ok()) return got.status();
      if (*got == 0) return false;
      prefix.add(std::string_view(buffer.data(), *got));
      offset += *got;
    }
    if (!(prefix == *sharedBytes)) return false;
  }
  const ReplaceExpected<ContentHash> rest = hashFrom(*this, shared_);
  if (!rest.ok()) return rest.status();
  return *rest == writtenHash_;
}

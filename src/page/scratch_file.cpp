// What making, writing and ending the scratch file means on every
// platform; the calls that create, write, sync, rename and remove it are
// each platform's (scratch_file_<platform>.cpp).

#include "page/scratch_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/file_io.h"
#include "base/random_bytes.h"
#include "page/block_sharing.h"
#include "page/interrupt_cleanup.h"
#include "page/scratch_name.h"
#include "page/write_hints.h"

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

ScratchFile::ScratchFile(NativeFile file, std::string name,
                         std::unique_ptr<Native, DeleteNative> native)
    : file_(file), name_(std::move(name)), native_(std::move(native)) {}

// Created and armed under one hold: an interrupt between the two would
// leave the file behind.
Expected<ScratchFile> ScratchFile::create(const LockedPage& page, const PageMetadata& metadata,
                                          bool withPageAccess) {
  for (int attempt = 0; attempt < kNamesToDraw; ++attempt) {
    InterruptHold hold;
    Expected<std::optional<ScratchFile>> made =
        createNamed(page, metadata, randomScratchSuffix(), withPageAccess);
    if (!made.ok()) return made.status();
    if (!*made) continue;  // the name is taken
    ScratchFile scratch = std::move(**made);
    scratch.armForInterrupts();
    const Expected<FileStamp> created = stampOf(scratch.file_, scratch.name_);
    if (!created.ok()) return created.status();
    scratch.created_ = *created;
    return scratch;
  }
  return Status::failure(Status::Code::failed, "cannot create a scratch file beside " +
                                                   page.name() + ": every name tried was taken");
}

// Removed before it is disarmed, so that an interrupt meanwhile still
// removes it; closed last, so that its name cannot be given to another
// file while it is removed.
void ScratchFile::discard() noexcept {
  if (!native_) return;  // moved from
  InterruptHold hold;
  if (named_) {
    removeNamed();
    disarmCleanup();
    named_ = false;
  }
  close();
}

Expected<std::size_t> ScratchFile::readAt(std::uint64_t offset, std::span<char> buffer) const {
  return ::readAt(file_, offset, buffer, name_);
}

void ScratchFile::kept() {
  disarmCleanup();
  named_ = false;
}

Status ScratchFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const Expected<std::size_t> count = writeSome(file_, bytes, name_);
    if (!count.ok()) return count.status();
    bytes.remove_prefix(*count);
    written_ += *count;
  }
  if (written_ - writebackStarted_ >= kWritebackStep) {
    startWriteback(file_, writebackStarted_, written_ - writebackStarted_);
    writebackStarted_ = written_;
  }
  return Status::success();
}

Expected<bool> ScratchFile::sharePagePrefix(const LockedPage& page, std::uint64_t length,
                                            bool allowed) {
  const std::uint64_t pageSize = page.stamp().size;
  if (!isClone_) {
    Expected<bool> cloned = false;
    if (allowed && pageSize > 0) cloned = clonePageInto(page.handle(), file_, name_);
    if (!cloned.ok() || !*cloned) {
      // Reserved only here: on XFS, a file that had space reserved keeps
      // what it is given past its end, which a clone must not inherit.
      if (cloned.ok()) reserveSpace(file_, pageSize);
      return cloned;
    }
    isClone_ = true;
  }
  const std::uint64_t shared = std::min(length, pageSize);
  Status status = truncateTo(shared);
  if (!status.ok()) return status;
  written_ = shared;
  writebackStarted_ = shared;
  shared_ = shared;
  return true;
}

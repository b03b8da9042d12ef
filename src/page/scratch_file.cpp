// What writing the scratch file means on every platform; the calls that
// create, write, sync, rename and remove it are each platform's
// (scratch_file_<platform>.cpp).

#include "page/scratch_file.h"

#include <algorithm>
#include <utility>

#include "page/block_sharing.h"
#include "page/write_hints.h"

namespace {

// How far the writing may run ahead of the disk before it is handed over.
constexpr std::uint64_t kWritebackStep = 8 << 20;

}  // namespace

ScratchFile::ScratchFile(NativeFile file, std::string name,
                         std::unique_ptr<Native, DeleteNative> native)
    : file_(file), name_(std::move(name)), native_(std::move(native)) {}

Status ScratchFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const Expected<std::size_t> count = writeSome(bytes);
    if (!count.ok()) return count.status();
    bytes.remove_prefix(*count);
    written_ += *count;
  }
  if (written_ - writebackStarted_ >= kWritebackStep) {
    startWriteback(file_, writebackStarted_, written_ - writebackStarted_);
    writebackStarted_ = written_;
  }
  return Status();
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
  const std::uint64_t kept = std::min(length, pageSize);
  Status status = truncateTo(kept);
  if (!status.ok()) return status;
  written_ = kept;
  writebackStarted_ = kept;
  return true;
}

// fallocate with FALLOC_FL_KEEP_SIZE and sync_file_range: Linux's own.

#include <fcntl.h>

#include "page/write_hints.h"

void reserveSpace(NativeFile file, std::uint64_t length) {
  // A zero length is skipped, and the call's result is ignored, since a hint cannot fail the run.
  if (length > 0) fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

void startWriteback(NativeFile file, std::uint64_t offset, std::uint64_t length) {
  // SYNC_FILE_RANGE_WRITE only starts the writing, without waiting for it.
  sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
}

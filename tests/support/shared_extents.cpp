/*
 * Finds the file's shared blocks through FIEMAP, in batches of 64 extents, each batch resuming
 * after the last extent returned.
 */
#include "support/shared_extents.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

std::vector<ByteRange> sharedRanges(const std::filesystem::path& file) {
  const std::uint64_t size = std::filesystem::file_size(file);
  const int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  constexpr unsigned kExtents = 64;
  std::vector<ByteRange> ranges;
  std::uint64_t from = 0;
  // An empty file skips the loop and gives no ranges. The loop also ends on a batch with no
  // extents or one holding the last extent.
  for (bool last = false; !last && from < size;) {
    alignas(fiemap) unsigned char buffer[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_start = from;
    map->fm_length = FIEMAP_MAX_OFFSET - from;
    // FIEMAP_FLAG_SYNC writes dirty data first, so freshly written data has extents to report.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
      close(fd);
      throw std::runtime_error("cannot map the extents of " + file.string());
    }
    const unsigned count = map->fm_mapped_extents;
    last = count == 0;
    for (unsigned i = 0; i < count; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      // A 5000-byte file whose extent covers 0 to 8192 yields [0, 5000).
      const std::uint64_t end = std::min<std::uint64_t>(extent.fe_logical + extent.fe_length, size);
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0 && extent.fe_logical < end) {
        // Shared extents [0, 4096) and [4096, 8192) merge into [0, 8192).
        if (!ranges.empty() && ranges.back().end == extent.fe_logical) {
          ranges.back().end = end;
        } else {
          ranges.push_back({extent.fe_logical, end});
        }
      }
      last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
      from = extent.fe_logical + extent.fe_length;
    }
  }
  close(fd);
  return ranges;
}

/*
 * Calls readSome with a 64 KiB buffer until a read returns 0. The first failure is returned, and
 * the bytes gathered before it are dropped.
 */
#include "base/file_io.h"

#include <array>

Expected<std::string> readToEnd(NativeFile file, std::string_view name) {
  std::string text;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const Expected<std::size_t> got = readSome(file, buffer, name);
    if (!got.ok()) return got.status();
    if (*got == 0) return text;
    text.append(buffer.data(), *got);
  }
}

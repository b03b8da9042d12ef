/*
 * Reads one extended attribute in two getxattr calls, size first and then bytes, telling a missing
 * attribute apart from other failures.
 */
#include "support/extended_attributes_linux.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

std::optional<std::string> attribute(const std::filesystem::path& file, const std::string& name) {
  ssize_t size = getxattr(file.c_str(), name.c_str(), nullptr, 0);
  std::string value(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) size = getxattr(file.c_str(), name.c_str(), value.data(), value.size());
  // A zero-length attribute skips the second call and gives an empty string, not nothing.
  if (size >= 0) return value.substr(0, static_cast<std::size_t>(size));
  // Only ENODATA means the attribute is absent.
  if (errno != ENODATA) {
    ADD_FAILURE() << "cannot read the attribute " << name << " of " << file << ": "
                  << std::strerror(errno);
  }
  return std::nullopt;
}

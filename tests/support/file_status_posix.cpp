/*
 * Wraps stat and fstat so that a failure is reported through gtest with errno's text while the
 * caller still gets a zeroed status.
 */
#include "support/file_status_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

struct stat statOf(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    ADD_FAILURE() << "cannot stat " << file << ": " << std::strerror(errno);
    info = {};
  }
  return info;
}

struct stat statOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    ADD_FAILURE() << "cannot stat descriptor " << fd << ": " << std::strerror(errno);
    info = {};
  }
  return info;
}

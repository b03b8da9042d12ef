#pragma once

// Telling, from outside a run, the moment it renamed its new page over the
// old one: the page's name then gives another inode.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

inline ino_t inodeOf(const std::filesystem::path& file) {
  struct stat info {};
  stat(file.c_str(), &info);
  return info.st_ino;
}

// Waits until the page is no longer the file it was, or gives up after 20 s.
inline bool awaitReplacement(const std::filesystem::path& page, ino_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  struct stat info {};
  while (std::chrono::steady_clock::now() < deadline) {
    if (stat(page.c_str(), &info) == 0 && info.st_ino != before) return true;
  }
  return false;
}

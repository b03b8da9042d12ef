#pragma once

#include <filesystem>
#include <string>

#include "support/files.h"

// A file system made in a sparse image file and loop-mounted for one test,
// unmounted and removed with its image afterwards, also when the test fails.
// Mounting needs root, the file system's tools and a free loop device; where
// any is missing, mounted() is false and whyNot() says what went wrong.
class MountedImage {
 public:
  // mkfs: the command that makes the file system, given the image's path
  // as its last argument.
  explicit MountedImage(const std::string& mkfs);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  TempDir work_;
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string whyNot_;
};

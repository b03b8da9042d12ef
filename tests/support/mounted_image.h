#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"

// A file system made in a sparse image file and loop-mounted for one test,
// unmounted and removed with its image afterwards, also when the test fails.
// Mounting needs root, the file system's tools and a free loop device; where
// any is missing, mounted() is false and whyNot() says what went wrong.
//
// The test process mounts in a mount namespace of its own, whose mounts
// nobody else sees: a shut-down file system that another namespace still
// held would stay alive there, and mounting its image again would bring
// back that dead file system, failing every read.
class MountedImage {
 public:
  // mkfs: the command that makes the file system, given the image's path
  // as its last argument. size: the sparse image's size, as truncate(1)
  // takes it.
  explicit MountedImage(const std::string& mkfs, const std::string& size = "1G");
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Writes everything the file system holds to the image and waits.
  ::testing::AssertionResult syncAll() const;

  // How the kernel's shutdown ioctl cuts the file system off, as
  // `xfs_io -x -c shutdown` calls it: with the log written first (-f),
  // or dropping what the log holds in memory, as a power cut would.
  enum class Cut : unsigned { logWritten = 1, logLost = 2 };
  // From here on the file system writes nothing more to the image.
  ::testing::AssertionResult shutDown(Cut how) const;
  // Unmounts and mounts the image again: the file system then shows what
  // the image held, after its journal's recovery, as after a reboot.
  ::testing::AssertionResult remount();

 private:
  ::testing::AssertionResult mount();
  ::testing::AssertionResult unmount();

  TempDir work_;
  std::filesystem::path image_;
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string whyNot_;
};

// A tmpfs mounted for one test with the given options, as mount -o takes
// them (nosymfollow, say), in the same private mount namespace as an
// image; unmounted afterwards. Where it cannot be mounted, mounted() is
// false and whyNot() says why.
class MountedTmpfs {
 public:
  explicit MountedTmpfs(const std::string& options);
  ~MountedTmpfs();
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  const std::filesystem::path& folder() const { return work_.path(); }

 private:
  TempDir work_;
  bool mounted_ = false;
  std::string whyNot_;
};

// A mount made for one test in the test process's mount namespace (a
// file bind mounted onto another name, an overlay of layers), unmounted
// afterwards; where it cannot be made (no root), mounted() is false and
// whyNot() says why.
class TestMount {
 public:
  static TestMount bind(const std::filesystem::path& source, const std::filesystem::path& target);
  // layers: "lowerdir=...,upperdir=...,workdir=...".
  static TestMount overlay(const std::string& layers, const std::filesystem::path& target);
  ~TestMount();
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  TestMount(const char* source, const std::filesystem::path& target, const char* type,
            unsigned long flags, const std::string& data, const std::string& what);

  std::filesystem::path target_;
  bool mounted_ = false;
  std::string whyNot_;
};

// Names the cut in a failed case's parameters.
void PrintTo(MountedImage::Cut how, std::ostream* out);

#include "support/mounted_image.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Runs a shell command; returns its exit status and appends its output.
int runCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output->append(buffer);
  return pclose(pipe);
}

}  // namespace

MountedImage::MountedImage(const std::string& mkfs) {
  const auto image = work_ / "fs.img";
  folder_ = work_ / "mnt";
  std::filesystem::create_directory(folder_);
  if (geteuid() != 0) {
    whyNot_ = "mounting an image needs root";
    return;
  }
  std::string output;
  const std::string steps = "truncate -s 1G " + image.string() + " && " + mkfs + " " +
                            image.string() + " && mount -o loop " + image.string() + " " +
                            folder_.string();
  if (runCommand(steps, &output) != 0) {
    whyNot_ = "cannot make and mount the image (" + steps + "): " + output;
    return;
  }
  mounted_ = true;
}

MountedImage::~MountedImage() {
  if (!mounted_) return;
  // A process of the test may still be closing a file on it.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (umount(folder_.c_str()) == 0 || errno != EBUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

/*
 * Gives tests real mounts to work on: a file system in a sparse image file, loop-mounted, plus a
 * tmpfs and bind or overlay mounts. Each constructor checks for root and then, once per process,
 * moves the whole process into a private mount namespace. Any failure is kept as text in whyNot_
 * and leaves mounted_ false, so a test can skip instead of failing. Shell steps go through
 * runCommand, whose captured output becomes the message. Destructors unmount only what was
 * mounted.
 */
#include "support/mounted_image.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "support/root_posix.h"

namespace {

// The kernel's FS_IOC_SHUTDOWN (XFS_IOC_GOINGDOWN, EXT4_IOC_SHUTDOWN),
// which the C library's headers of Debian 12 do not name yet.
const unsigned long kShutdownRequest = _IOR('X', 125, std::uint32_t);

// Runs a shell command; returns its exit status and appends its output.
int runCommand(const std::string& command, std::string* output) {
  // Standard error is joined to the output so a failing command's complaint reaches the message.
  // pclose gives a wait status that callers only compare with zero, so a popen failure's -1 also
  // reads as failure.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output->append(buffer);
  return pclose(pipe);
}

// Once per process, what `unshare -m --propagation private` does. Gives
// the reason it failed, or an empty text.
std::string enterPrivateMountNamespace() {
  // A function-local static is initialized once, even across threads, so the namespace is made on
  // the first call and every later call returns that first result.
  static const std::string failure = []() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) {
      return std::string("cannot make a mount namespace: ") + std::strerror(errno);
    }
    // Without MS_PRIVATE on the whole tree, mounts made from here on could still propagate to the
    // namespace this one was copied from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return "";
  }();
  return failure;
}

::testing::AssertionResult osFailure(const std::string& what, const std::filesystem::path& path) {
  // Reads errno when it runs, so it must come straight after the failing call.
  return ::testing::AssertionFailure()
         << "cannot " << what << " " << path << ": " << std::strerror(errno);
}

// Makes a call on an open descriptor of folder; the call's errno outlives
// the close, for the message.
::testing::AssertionResult onFolder(const std::filesystem::path& folder, const std::string& what,
                                    const std::function<bool(int)>& call) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osFailure("open", folder);
  const bool done = call(fd);
  const int error = errno;
  close(fd);
  errno = error;
  return done ? ::testing::AssertionSuccess() : osFailure(what, folder);
}

}  // namespace

// image_ and folder_ are built from work_, which holds only because work_ is declared before them.
MountedImage::MountedImage(const std::string& mkfs, const std::string& size)
    : image_(work_ / "fs.img"), folder_(work_ / "mnt") {
  // The mount point is made before the root check, so folder() names an existing folder in every
  // case.
  std::filesystem::create_directory(folder_);
  if (!isRoot()) {
    whyNot_ = "mounting an image needs root";
    return;
  }
  whyNot_ = enterPrivateMountNamespace();
  if (!whyNot_.empty()) return;
  std::string output;
  // For mkfs "mkfs.ext4 -q" and the default size, this reads "truncate -s 1G <work>/fs.img &&
  // mkfs.ext4 -q <work>/fs.img"; the && keeps mkfs from running on a missing image.
  const std::string steps =
      "truncate -s " + size + " " + image_.string() + " && " + mkfs + " " + image_.string();
  if (runCommand(steps, &output) != 0) {
    whyNot_ = "cannot make the image (" + steps + "): " + output;
    return;
  }
  if (const auto mountedNow = mount(); !mountedNow) whyNot_ = mountedNow.message();
}

MountedImage::~MountedImage() {
  // The result is dropped so a destructor never fails a test. work_ is destroyed only after this
  // body runs, so the unmount comes before the folder and the image are removed.
  if (mounted_) static_cast<void>(unmount());
}

::testing::AssertionResult MountedImage::mount() {
  std::string output;
  const std::string command = "mount -o loop " + image_.string() + " " + folder_.string();
  if (runCommand(command, &output) != 0) {
    return ::testing::AssertionFailure()
           << "cannot mount the image (" << command << "): " << output;
  }
  mounted_ = true;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MountedImage::unmount() {
  // A process of the test may still be closing a file on it.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (umount(folder_.c_str()) == 0) {
      mounted_ = false;
      return ::testing::AssertionSuccess();
    }
    // Only EBUSY earns another try, and any other error fails at once. Fifty tries at 100 ms give
    // a busy mount about 5 s. osFailure reports the last umount's errno.
    if (errno != EBUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return osFailure("unmount", folder_);
}

::testing::AssertionResult MountedImage::syncAll() const {
  // syncfs flushes the whole file system holding the descriptor, so the mount point's descriptor
  // covers every file under it.
  return onFolder(folder_, "sync", [](int fd) { return syncfs(fd) == 0; });
}

::testing::AssertionResult MountedImage::shutDown(Cut how) const {
  std::uint32_t flags = static_cast<std::uint32_t>(how);
  return onFolder(folder_, "shut down the file system at",
                  [&flags](int fd) { return ioctl(fd, kShutdownRequest, &flags) == 0; });
}

namespace {

// Why this process cannot mount what, or an empty text when it can.
std::string whyNoMount(const std::string& what) {
  if (!isRoot()) return what + " needs root";
  return enterPrivateMountNamespace();
}

// A process of the test may still be closing a file on it.
void unmountWhenFree(const std::filesystem::path& mountPoint) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Stops on success or on any error but EBUSY. The outcome is dropped, so the destructors that
    // call this never fail.
    if (umount(mountPoint.c_str()) == 0 || errno != EBUSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

MountedTmpfs::MountedTmpfs(const std::string& options) {
  whyNot_ = whyNoMount("mounting a tmpfs");
  if (!whyNot_.empty()) return;
  std::string output;
  const std::string command = "mount -t tmpfs -o " + options + " tmpfs " + folder().string();
  if (runCommand(command, &output) != 0) {
    whyNot_ = "cannot mount a tmpfs (" + command + "): " + output;
    return;
  }
  mounted_ = true;
}

MountedTmpfs::~MountedTmpfs() {
  if (mounted_) unmountWhenFree(folder());
}

TestMount::TestMount(const char* source, const std::filesystem::path& target, const char* type,
                     unsigned long flags, const std::string& data, const std::string& what)
    : target_(target) {
  whyNot_ = whyNoMount(what);
  if (!whyNot_.empty()) return;
  // An empty data string is passed as null, which a bind mount needs; an overlay's layers travel
  // here.
  if (::mount(source, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) != 0) {
    whyNot_ = "cannot make " + what + " on " + target.string() + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TestMount TestMount::bind(const std::filesystem::path& source,
                          const std::filesystem::path& target) {
  // With copying deleted and no move constructor, returning by value relies on C++17's guaranteed
  // elision, so a caller must initialize straight from the call.
  return TestMount(source.c_str(), target, nullptr, MS_BIND, {},
                   "a bind mount of " + source.string());
}

TestMount TestMount::overlay(const std::string& layers, const std::filesystem::path& target) {
  return TestMount("overlay", target, "overlay", 0, layers, "an overlay of " + layers);
}

TestMount::~TestMount() {
  if (mounted_) unmountWhenFree(target_);
}

void PrintTo(MountedImage::Cut how, std::ostream* out) {
  *out << (how == MountedImage::Cut::logWritten ? "the log written first" : "the log lost");
}

::testing::AssertionResult MountedImage::remount() {
  // If the unmount fails, mounted_ stays true and no mount is tried. If the mount then fails,
  // mounted_ is false and the destructor skips the unmount.
  if (auto unmounted = unmount(); !unmounted) return unmounted;
  return mount();
}

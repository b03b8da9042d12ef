// A file system whose clock steps in whole seconds (FAT, HFS+, ext4 with
// small inodes) shows no change of size or times for a same-size edit
// within the second the file was last written: only its bytes tell. The
// clock is made coarse here by rounding every time the library is given
// down to its second, so the window is hit at every call, in-process.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "replace/system_calls.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/system_call_seam.h"

namespace {

const std::string kOld = "the old content\nof the target\n";

// While it lives, the library's stamps are in whole seconds.
class CoarseClock {
 public:
  CoarseClock() : saved_(sys()) {
    gSaved = &saved_;
    sys().fstat = fstat;
    sys().fstatat = fstatat;
#if ADDCURSOR_LINUX_CALLS
    sys().statx = statx;
#endif
  }
  ~CoarseClock() {
    sys() = saved_;
  }
  CoarseClock(const CoarseClock&) = delete;
  CoarseClock& operator=(const CoarseClock&) = delete;

 private:
  static void round(struct timespec* time) {
    time->tv_nsec = 0;
  }
  static int fstat(int fd, struct stat* info) {
    const int result = gSaved->fstat(fd, info);
    round(&info->st_mtim);
    round(&info->st_ctim);
    return result;
  }
  static int fstatat(int folder, const char* name, struct stat* info, int flags) {
    const int result = gSaved->fstatat(folder, name, info, flags);
    round(&info->st_mtim);
    round(&info->st_ctim);
    return result;
  }
#if ADDCURSOR_LINUX_CALLS
  static void round(struct statx_timestamp* time) {
    time->tv_nsec = 0;
  }
  static int statx(int folder, const char* name, int flags, unsigned mask, struct statx* info) {
    const int result = gSaved->statx(folder, name, flags, mask, info);
    round(&info->stx_mtime);
    round(&info->stx_ctime);
    return result;
  }
#endif

  static inline SystemCalls* gSaved = nullptr;
  SystemCalls saved_;
};

class CoarseTimes : public ::testing::Test {
 protected:
  std::filesystem::path target() const { return folder / "target.txt"; }
  TempDir folder;
};

// Written within the second, the target is racy: an edit of the same size
// at any point of its replacement is kept, or said to be lost.
TEST_F(CoarseTimes, ASameSizeEditWithinTheSecondIsKeptOrSaidToBeLost) {
  std::vector<std::pair<std::string, int>> calls;
  {
    writeFile(target(), kOld);
    SystemCallSeam seam;
    CoarseClock clock;
    ASSERT_TRUE(replaceOnce(target().string(), markedNew).done.status.ok());
    std::map<std::string, int> seen;
    for (const std::string& call : seam.trace()) calls.emplace_back(call, ++seen[call]);
  }
  int lost = 0;
  for (const auto& [call, nth] : calls) {
    SCOPED_TRACE("after " + call + " #" + std::to_string(nth));
    writeFile(target(), kOld);
    Settled settled;
    {
      SystemCallSeam seam;
      CoarseClock clock;
      seam.after(
          call,
          [&] { std::fstream(target(), std::ios::in | std::ios::out | std::ios::binary) << "THE"; },
          nth);
      settled = replaceUntilSettled(target().string(), markedNew);
    }
    const bool saidLost = hasNotice(settled.notices, ReplaceNotice::Kind::contentChangeLost);
    lost += saidLost;
    EXPECT_TRUE(saidLost || readFile(target()).find("THE") != std::string::npos)
        << "lost without a word: " << readFile(target());
    EXPECT_TRUE(settled.last.done.status.ok());
  }
  EXPECT_LE(lost, 3) << "of " << calls.size();
}

}  // namespace

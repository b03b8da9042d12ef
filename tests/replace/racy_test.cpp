// A file system whose clock steps in whole seconds (FAT, HFS+, ext4 with
// small inodes) shows no change of size or times for a same-size edit
// within the second the file was last written: only its bytes tell. The
// clock is made coarse here by rounding every time the library is given
// down to its second (support/stand_in_clock.h), so the window is hit at
// every call, in-process.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/files.h"
#include "support/replace_runs.h"
#include "support/stand_in_clock.h"
#include "support/system_call_seam.h"

namespace {

const std::string kOld = "the old content\nof the target\n";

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
    StandInClock clock(StandInClock::wholeSeconds);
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
      StandInClock clock(StandInClock::wholeSeconds);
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

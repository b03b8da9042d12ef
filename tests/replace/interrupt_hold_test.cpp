// Holds of interrupts nest: whatever fails while a scratch file is being
// made, the run ends with the signal mask it began with. In a process of
// its own (a death test), where no earlier replacement has held signals
// for good.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "replace/interrupt_cleanup.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/scratch_names.h"
#include "support/system_call_seam.h"

namespace {

sigset_t maskNow() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

bool same(const sigset_t& a, const sigset_t& b) {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
  }
  return true;
}

// The scratch file is made, then stamped; stamping fails.
void failTheScratchFilesStamp(const std::filesystem::path& folder) {
  writeFile(folder / "target.txt", "old");
  SystemCallSeam seam;
  bool made = false;
  seam.afterEach("openat", [&] {
    if (made) return;
    for (const std::string& name : listFolder(folder)) {
      if (isFreshScratchName(name, "target.txt")) made = true;
    }
    if (made) seam.fail("fstat", EIO);
  });
  const Attempt attempt = replaceOnce((folder / "target.txt").string(), markedNew);
  if (!made || attempt.opened) std::exit(2);  // not the case meant
}

TEST(InterruptHoldDeathTest, AScratchFileThatCannotBeStampedLeavesTheSignalMaskAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const TempDir folder;
        const sigset_t before = maskNow();
        failTheScratchFilesStamp(folder.path());
        std::exit(same(before, maskNow()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InterruptHoldDeathTest, NestedHoldsEndWithTheOutermost) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const sigset_t before = maskNow();
        bool heldInside = false;
        {
          InterruptHold outer;
          { InterruptHold inner; }
          const sigset_t inside = maskNow();
          heldInside = sigismember(&inside, SIGINT) == 1;
        }
        std::exit(heldInside && same(before, maskNow()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

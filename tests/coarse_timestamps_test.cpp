// A change another program makes within one step of a file system's clock
// (whole seconds here, as ext4 with 128-byte inodes keeps them, like FAT's
// two and HFS+'s one) shows in neither the page's size nor its times. Made
// while the run syncs its scratch file, in the same second as the page's
// last change, it must still be kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/file_status_posix.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/mounted_image.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

using namespace std::chrono_literals;

const std::string kOldPage = "<ul>\n" + kMarkerText + "\n<li>old</li>\n</ul>\n";
const std::string kEdited = "<ul>\n" + kMarkerText + "\n<li>new</li>\n</ul>\n";

// Whether the old page, as an open handle shows it, looks as it did: what a
// run that trusted its stamp alone would conclude.
bool looksTheSame(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
         before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

void awaitNextSecond() {
  const auto now = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + 5ms);
}

struct Change {
  const char* what;
  std::function<void(const std::filesystem::path& page)> make;
};

const Change kChanges[] = {
    // Caught only by reading the bytes again.
    {"an edit in place of the same size",
     [](const std::filesystem::path& page) {
       std::fstream(page, std::ios::binary | std::ios::in | std::ios::out) << kEdited;
     }},
    // Caught only by the name no longer giving the locked file: the old
    // file's change time, set as it loses its name, stays in the second.
    {"a save by rename of the same size",
     [](const std::filesystem::path& page) {
       const auto saved = page.parent_path() / "saved.tmp";
       writeFile(saved, kEdited);
       std::filesystem::rename(saved, page);
     }},
};

// Whether the page is then swapped out (and looked at once more) or, where
// the names cannot be swapped, renamed over with nothing to look at after.
struct Replacement {
  const char* how;
  std::vector<std::string> injections;
};

const Replacement kReplacements[] = {
    {"swapped", {"-e", "inject=fsync,fdatasync:delay_enter=1000000:when=1"}},
    {"renamed over",
     {"-e", "inject=fsync,fdatasync:delay_enter=1000000:when=1", "-e",
      "inject=renameat2:error=EINVAL"}},
};

std::vector<std::pair<const Replacement*, const Change*>> cases() {
  std::vector<std::pair<const Replacement*, const Change*>> all;
  for (const Replacement& replacement : kReplacements) {
    for (const Change& change : kChanges) all.emplace_back(&replacement, &change);
  }
  return all;
}

class CoarseTimestamps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
    if (!image_.mounted()) GTEST_SKIP() << image_.whyNot();
  }
  MountedImage image_{"mkfs.ext4 -q -I 128", "64M"};
};

TEST_F(CoarseTimestamps, AChangeWithinTheSameSecondIsKept) {
  const auto page = image_.folder() / "cursor.hta";
  for (const auto& [replacement, change] : cases()) {
    SCOPED_TRACE(std::string(change->what) + ", " + replacement->how);
    // Made in the page's second: a second boundary crossed on a busy
    // machine shows in the times, which is not the case under test.
    bool sameSecond = false;
    for (int attempt = 0; attempt < 10 && !sameSecond; ++attempt) {
      awaitNextSecond();
      writeFile(page, kOldPage);
      const int held = open(page.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      const struct stat before = statOf(held);
      const TempDir work;
      const auto log = work / "trace.log";
      std::vector<std::string> straceOptions = {"-o", log.string(), "-e",
                                                "trace=fsync,fdatasync,renameat2"};
      straceOptions.insert(straceOptions.end(), replacement->injections.begin(),
                           replacement->injections.end());
      TracedRun run(image_.folder(), straceOptions);
      EXPECT_TRUE(run.awaitTraced(log, "sync(", 20s)) << readIfThere(log);
      change->make(page);
      sameSecond = looksTheSame(before, statOf(held));
      close(held);
      const ToolRun result = run.wait();
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(readFile(page), withPlainEntry(kEdited));
      EXPECT_NE(result.err.find("so it was read again from the start"), std::string::npos)
          << result.err;
    }
    EXPECT_TRUE(sameSecond) << "the change never fell in the page's second";
  }
}

}  // namespace

// The durable replacement on its own, in-process, on every platform: what
// open(), commit() and discard() promise, and that a change by another
// program after the read fails the commit and survives. Linked with the
// library alone: it needs nothing of galleries.

#include "replace/replacement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/files.h"
#include "support/platform.h"
#include "support/replacement_content.h"

namespace {

using namespace std::chrono_literals;

class ReplacementTest : public ::testing::Test {
 protected:
  std::filesystem::path page() const { return folder / "target.txt"; }
  std::string pagePath() const { return page().string(); }
  TempDir folder;
};

TEST_F(ReplacementTest, AMissingPageIsNotOpenedAndNothingIsCreated) {
  const ReplaceExpected<Replacement> replacement = Replacement::open(pagePath(), {});
  ASSERT_FALSE(replacement.ok());
  const ReplaceFailure& failure = replacement.status().failure();
  EXPECT_EQ(failure.outcome, ReplaceOutcome::notOpened);
  EXPECT_EQ(failure.step, ReplaceStep::lock);
  EXPECT_EQ(failure.action, ReplaceAction::open);
  EXPECT_EQ(failure.target, pagePath());
  EXPECT_EQ(failure.osError, kFileNotFound);
  EXPECT_TRUE(listFolder(folder.path()).empty());
}

TEST_F(ReplacementTest, ACommitReplacesThePageWithWhatWasWritten) {
  writeFile(page(), "old page");
  ReplaceExpected<Replacement> replacement = Replacement::open(pagePath(), {});
  ASSERT_TRUE(replacement.ok());
  EXPECT_EQ(readAll(*replacement), "old page");
  EXPECT_EQ(replacement->linkCount(), 1u);
  ASSERT_TRUE(replacement->write("new ").ok());
  ASSERT_TRUE(replacement->write("page").ok());
  EXPECT_EQ(listFolder(folder.path()).size(), 2u) << "written where?";
  const ReplaceStatus status = std::move(*replacement).commit().status;
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(readFile(page()), "new page");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"target.txt"});
}

TEST_F(ReplacementTest, AReplacementNotCommittedLeavesThePageAndNoScratchFile) {
  const std::pair<const char*, std::function<void(Replacement&)>> endings[] = {
      {"discarded", [](Replacement& replacement) { std::move(replacement).discard(); }},
      {"destroyed", [](Replacement&) {}},
  };
  for (const auto& [how, end] : endings) {
    SCOPED_TRACE(how);
    writeFile(page(), "old page");
    {
      ReplaceExpected<Replacement> replacement = Replacement::open(pagePath(), {});
      ASSERT_TRUE(replacement.ok());
      ASSERT_TRUE(replacement->write("half a new page").ok());
      end(*replacement);
    }
    EXPECT_EQ(readFile(page()), "old page");
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"target.txt"});
  }
}

// Another replacement holds the page; a second one, on another thread as
// another run would be, gives up at its deadline.
TEST_F(ReplacementTest, ASecondReplacementWaitsForTheLockAndGivesUpAtItsDeadline) {
  writeFile(page(), "old page");
  ReplaceExpected<Replacement> holder = Replacement::open(pagePath(), {});
  ASSERT_TRUE(holder.ok());
  ReplaceStatus second = ReplaceStatus::success();
  std::chrono::steady_clock::duration waited{};
  std::thread([&] {
    const auto start = std::chrono::steady_clock::now();
    ReplacementSettings patient;
    patient.lockTimeout = 200ms;
    const ReplaceExpected<Replacement> other = Replacement::open(pagePath(), patient);
    waited = std::chrono::steady_clock::now() - start;
    second = other.ok() ? ReplaceStatus::success() : other.status();
  }).join();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.failure().outcome, ReplaceOutcome::failed);
  EXPECT_EQ(second.failure().reason, ReplaceReason::lockedTooLong);
  EXPECT_GE(waited, 200ms);
  std::move(*holder).discard();
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"target.txt"});
}

// The changes of programs that take no lock, made after the read and
// before the commit: each must fail the commit and stay in the page.
// Windows does not let them be made while the replacement holds the page,
// which the commit then replaces.
TEST_F(ReplacementTest, AChangeAfterTheReadFailsTheCommitAndIsKept) {
  struct Change {
    const char* what;
    // Whether the system let the change be made.
    std::function<bool(const std::filesystem::path&)> make;
    std::string result;
  };
  const Change changes[] = {
      {"appended",
       [](const auto& page) {
         std::ofstream stream(page, std::ios::app);
         stream << " and more";
         stream.close();
         return stream.good();
       },
       "old page and more"},
      {"rewritten in place, same size",
       [](const auto& page) {
         // Past the file system's timestamp granularity.
         std::this_thread::sleep_for(50ms);
         std::fstream stream(page, std::ios::in | std::ios::out | std::ios::binary);
         stream << "OLD";
         stream.close();
         return stream.good();
       },
       "OLD page"},
      {"saved by an editor: a new file renamed over the page",
       [](const auto& page) {
         writeFile(page.parent_path() / "saved.tmp", "saved page");
         std::error_code renamed;
         std::filesystem::rename(page.parent_path() / "saved.tmp", page, renamed);
         std::error_code ignored;
         std::filesystem::remove(page.parent_path() / "saved.tmp", ignored);
         return !renamed;
       },
       "saved page"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    writeFile(page(), "old page");
    ReplaceExpected<Replacement> replacement = Replacement::open(pagePath(), {});
    ASSERT_TRUE(replacement.ok());
    EXPECT_EQ(readAll(*replacement), "old page");
    ASSERT_TRUE(replacement->write("new page").ok());
    const bool made = change.make(page());
    // The cheap look a caller may take before committing sees it too.
    const ReplaceStatus looked = replacement->unchanged();
    EXPECT_EQ(looked.ok(), !made);
    if (!looked.ok()) {
      EXPECT_EQ(looked.failure().outcome, ReplaceOutcome::changed);
    }
    const ReplaceStatus status = std::move(*replacement).commit().status;
    EXPECT_EQ(made, !kIsWindows);
    if (made) {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.failure().outcome, ReplaceOutcome::changed);
      EXPECT_EQ(status.failure().reason, ReplaceReason::changedWhileRead);
      EXPECT_EQ(readFile(page()), change.result);
    } else {
      EXPECT_TRUE(status.ok());
      EXPECT_EQ(readFile(page()), "new page");
    }
    EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"target.txt"});
  }
}

}  // namespace

// Every call a replacement makes to the system, failed or cut short in
// turn, in-process through the library's seam: whatever call fails, the
// target is whole (the old content, or the new where the replacement says
// so), nothing is lost, and what is left beside it is either a scratch
// file the next replacement sweeps or a file named to the user.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "replace/replacement.h"
#include "support/file_times.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/replace_runs.h"
#include "support/scratch_names.h"
#include "support/system_call_seam.h"

namespace {

const std::string kOld = "the old content\nof the target\n";

// Each call of a plain replacement, by name and by its number among the
// calls of that name.
std::vector<std::pair<std::string, int>> callsOfAPlainReplacement(const std::string& path,
                                                                  Age age) {
  writeFile(path, kOld);
  setAge(path, age);
  SystemCallSeam seam;
  const Attempt plain = replaceOnce(path, markedNew);
  EXPECT_TRUE(plain.done.status.ok());
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  for (const std::string& call : seam.trace()) calls.emplace_back(call, ++seen[call]);
  return calls;
}

// The names beside the target that a replacement's failure or notices name.
std::set<std::string> namedFiles(const Committed& done) {
  std::set<std::string> named;
  const auto add = [&](const std::string& file) {
    if (!file.empty()) named.insert(std::filesystem::path(file).filename().string());
  };
  if (!done.status.ok()) add(done.status.failure().keptAs);
  for (const ReplaceNotice& notice : done.notices) add(notice.file);
  return named;
}

class EveryCall : public ::testing::TestWithParam<Age> {
 protected:
  std::string target() const { return (folder / "target.txt").string(); }
  // Empties the folder and puts the old content back.
  void startOver() {
    for (const std::string& name : listFolder(folder.path())) {
      std::filesystem::remove_all(folder / name);
    }
    writeFile(target(), kOld);
    setAge(target(), GetParam());
  }
  std::set<std::string> besideTheTarget() const {
    std::set<std::string> names = listFolder(folder.path());
    names.erase("target.txt");
    return names;
  }
  TempDir folder;
};

TEST_P(EveryCall, ThatFailsLeavesTheTargetWholeAndSaysSo) {
  const auto calls = callsOfAPlainReplacement(target(), GetParam());
  ASSERT_GT(calls.size(), 20u);
  for (const auto& [call, nth] : calls) {
    SCOPED_TRACE(call + " #" + std::to_string(nth));
    startOver();
    // Where the failure hides whether the target changed, the replacement
    // takes it for changed, and the caller reads it again.
    Settled settled;
    {
      SystemCallSeam seam;
      seam.fail(call, ioError(), nth);
      settled = replaceUntilSettled(target(), markedNew);
    }
    const Attempt& attempt = settled.last;
    const ReplaceStatus& status = attempt.done.status;
    const bool replaced = status.ok() || status.outcome() == ReplaceOutcome::notDurable;
    EXPECT_EQ(readFile(target()), replaced ? markedNew(kOld) : kOld);
    if (!status.ok()) {
      EXPECT_TRUE(status.failure().step.has_value()) << "a failure names its step";
      EXPECT_EQ(status.failure().target, target());
      EXPECT_NE(status.outcome(), ReplaceOutcome::changed) << "nobody changed the target";
    }
    EXPECT_EQ(attempt.done.progress, status.ok() ? ReplacementProgress::durable
                                     : status.outcome() == ReplaceOutcome::notDurable
                                         ? ReplacementProgress::replaced
                                         : ReplacementProgress::untouched);
    // Beside the target: what the user was told of, or scratch files the
    // next replacement sweeps.
    const std::set<std::string> named = namedFiles(attempt.done);
    std::set<std::string> unnamed;
    for (const std::string& name : besideTheTarget()) {
      if (!named.contains(name)) unnamed.insert(name);
    }
    for (const std::string& name : unnamed) {
      EXPECT_TRUE(isFreshScratchName(name, "target.txt")) << name << " was left unnamed";
    }
    const Attempt next = replaceOnce(target(), markedNew);
    EXPECT_TRUE(next.done.status.ok());
    for (const std::string& name : unnamed) {
      EXPECT_FALSE(std::filesystem::exists(folder / name)) << name << " was not swept";
    }
  }
}

// A crash at any call: every later call fails without being made, as for a
// process killed there. The target is the old content or the new, and the
// next replacement adds to it and keeps what it must.
TEST_P(EveryCall, WhereTheRunDiesLeavesTheOldOrTheNewTargetAndLosesNothing) {
  const auto calls = callsOfAPlainReplacement(target(), GetParam());
  for (const auto& [call, nth] : calls) {
    SCOPED_TRACE("dies at " + call + " #" + std::to_string(nth));
    startOver();
    {
      SystemCallSeam seam;
      seam.crashAt(call, nth);
      static_cast<void>(replaceOnce(target(), markedNew));
    }
    // Where the old target moves aside before the new one takes its name
    // (Windows), a death between the two leaves no target, and the next
    // replacement puts the old one back.
    const bool gone = !std::filesystem::exists(target());
    const std::string after = gone ? kOld : readFile(target());
    EXPECT_TRUE(after == kOld || after == markedNew(kOld)) << after;
    EXPECT_TRUE(!gone || kIsWindows) << "no target after the crash";
    std::map<std::string, std::string> held;
    for (const std::string& name : besideTheTarget()) {
      if (!isFreshScratchName(name, "target.txt")) held[name] = readFile(folder / name);
    }
    if (gone) held.clear();  // the old target, which goes back to its name
    const Attempt next = replaceOnce(target(), markedNew);
    ASSERT_TRUE(next.done.status.ok());
    EXPECT_EQ(readFile(target()), markedNew(after));
    std::map<std::string, std::string> left;
    for (const std::string& name : besideTheTarget()) left[name] = readFile(folder / name);
    EXPECT_EQ(left, held) << "the next replacement swept a fresh scratch file only";
    for (const auto& [name, bytes] : held) {
      EXPECT_TRUE(isHeldScratchName(name, "target.txt")) << name;
      EXPECT_TRUE(namedFiles(next.done).contains(name)) << name << " kept but not named";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, EveryCall, ::testing::Values(Age::old, Age::racy),
                         [](const ::testing::TestParamInfo<Age>& info) {
                           return info.param == Age::old ? "Old" : "Racy";
                         });

}  // namespace

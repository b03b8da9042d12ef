// Another program's change, made between any two of a replacement's calls
// to the system: it is kept (the caller reads the target again, as the
// replacement asks), or, in the one window where nothing can keep it, the
// replacement says it was lost. Nothing else is ever lost.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "replace/replacement.h"
#include "support/file_times.h"
#include "support/files.h"
#include "support/replace_runs.h"
#include "support/system_call_seam.h"

namespace {

const std::string kOld = "the old content\nof the target\n";
const std::string kSaved = "an editor's saved version\n";

struct Change {
  const char* what;
  std::function<void(const std::filesystem::path& folder)> make;
  // Whether the change shows at the end, given what the replacement said
  // and whether the change came before the swap that puts the new content
  // in place.
  std::function<bool(const std::filesystem::path& folder, const Settled&, bool beforeTheSwap)> kept;
  bool linked = false;  // the target is a link to real.txt
};

std::filesystem::path target(const std::filesystem::path& folder) {
  return folder / "target.txt";
}

bool contains(const std::filesystem::path& file, const std::string& text) {
  return std::filesystem::exists(file) && readFile(file).find(text) != std::string::npos;
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool hasAttribute(const std::filesystem::path& file) {
  char value[8];
  return getxattr(file.c_str(), "user.test", value, sizeof value) == 1;
}

const Change kChanges[] = {
    {"an append",
     [](const auto& folder) { std::ofstream(target(folder), std::ios::app) << "+appended\n"; },
     [](const auto& folder, const Settled&, bool) {
       return contains(target(folder), "+appended");
     }},
    {"an edit in place of the same size",
     [](const auto& folder) {
       std::fstream(target(folder), std::ios::in | std::ios::out | std::ios::binary) << "THE";
     },
     // Made to the old content or, once it holds the target's name, the new.
     [](const auto& folder, const Settled&, bool) { return contains(target(folder), "THE"); }},
    {"an editor's save by rename",
     [](const auto& folder) {
       writeFile(folder / "saved.tmp", kSaved);
       std::filesystem::rename(folder / "saved.tmp", target(folder));
     },
     [](const auto& folder, const Settled&, bool) { return contains(target(folder), kSaved); }},
    {"chmod 600", [](const auto& folder) { chmod(target(folder).c_str(), 0600); },
     [](const auto& folder, const Settled&, bool) { return modeOf(target(folder)) == 0600; }},
    {"a new user attribute",
     [](const auto& folder) { setxattr(target(folder).c_str(), "user.test", "1", 1, 0); },
     [](const auto& folder, const Settled&, bool) { return hasAttribute(target(folder)); }},
    // The old content under the other name is no loss when the replacement
    // knew of that name, so its caller could say so.
    {"a second name",
     [](const auto& folder) {
       std::filesystem::create_hard_link(target(folder), folder / "other.txt");
     },
     [](const auto& folder, const Settled& settled, bool) {
       return readFile(folder / "other.txt") != kOld || settled.last.links > 1;
     }},
    {"a move away",
     [](const auto& folder) { std::filesystem::rename(target(folder), folder / "moved.txt"); },
     [](const auto& folder, const Settled&, bool) {
       const std::string moved = readFile(folder / "moved.txt");
       return !std::filesystem::exists(target(folder)) && (moved.find(kOld) != std::string::npos);
     }},
    {"the link replaced by a file",
     [](const auto& folder) {
       writeFile(folder / "saved.tmp", kSaved);
       std::filesystem::rename(folder / "saved.tmp", target(folder));
     },
     // Seen before the swap, it is what gets the new content.
     [](const auto& folder, const Settled&, bool beforeTheSwap) {
       return contains(target(folder), kSaved) && !std::filesystem::is_symlink(target(folder)) &&
              (!beforeTheSwap || contains(target(folder), "new:" + kSaved));
     },
     true},
    {"the link pointed elsewhere",
     [](const auto& folder) {
       writeFile(folder / "elsewhere.txt", kSaved);
       std::filesystem::remove(target(folder));
       std::filesystem::create_symlink("elsewhere.txt", target(folder));
     },
     // The file it named is never lost; seen before the swap, what it names
     // now gets the new content.
     [](const auto& folder, const Settled&, bool beforeTheSwap) {
       return contains(folder / "real.txt", kOld) && contains(folder / "elsewhere.txt", kSaved) &&
              (!beforeTheSwap || contains(folder / "elsewhere.txt", "new:" + kSaved));
     },
     true},
};

class ChangeBetweenCalls : public ::testing::TestWithParam<Change> {
 protected:
  void startOver() {
    for (const std::string& name : listFolder(folder.path())) {
      std::filesystem::remove_all(folder / name);
    }
    if (GetParam().linked) {
      writeFile(folder / "real.txt", kOld);
      std::filesystem::create_symlink("real.txt", target(folder.path()));
    } else {
      writeFile(target(folder.path()), kOld);
    }
    const auto file = folder / (GetParam().linked ? "real.txt" : "target.txt");
    chmod(file.c_str(), 0644);
    setAge(file, Age::old);
  }
  TempDir folder;
};

// After each call in turn.
TEST_P(ChangeBetweenCalls, IsKeptOrSaidToBeLost) {
  // Where names cannot be swapped, a save by rename or a move in the last
  // instant cannot be told from the rename (Protocol tests that instant).
  if (!ADDCURSOR_LINUX_CALLS) GTEST_SKIP() << "the plain POSIX build cannot swap two names";
  startOver();
  std::vector<std::pair<std::string, int>> calls;
  {
    SystemCallSeam seam;
    ASSERT_TRUE(replaceOnce(target(folder.path()).string(), markedNew).done.status.ok());
    std::map<std::string, int> seen;
    for (const std::string& call : seam.trace()) calls.emplace_back(call, ++seen[call]);
  }
  int lost = 0;
  bool beforeTheSwap = true;
  for (const auto& [call, nth] : calls) {
    if (call == "renameat2") beforeTheSwap = false;
    SCOPED_TRACE("after " + call + " #" + std::to_string(nth));
    startOver();
    Settled settled;
    bool made = false;
    {
      SystemCallSeam seam;
      seam.after(
          call,
          [&] {
            GetParam().make(folder.path());
            made = true;
          },
          nth);
      settled = replaceUntilSettled(target(folder.path()).string(), markedNew);
    }
    ASSERT_TRUE(made);
    const bool saidLost = hasNotice(settled.notices, ReplaceNotice::Kind::contentChangeLost) ||
                          hasNotice(settled.notices, ReplaceNotice::Kind::metadataChangeLost);
    lost += saidLost;
    EXPECT_TRUE(saidLost || GetParam().kept(folder.path(), settled, beforeTheSwap))
        << "lost without a word: the target holds "
        << (std::filesystem::exists(target(folder.path())) ? readFile(target(folder.path()))
                                                           : "nothing")
        << " after " << settled.tries << " tries, the last "
        << (settled.last.done.status.ok() ? "ok" : "failed");
    for (const ReplaceNotice& notice : settled.notices) {
      if (notice.kind == ReplaceNotice::Kind::otherChangeKept) {
        EXPECT_TRUE(std::filesystem::exists(notice.file)) << notice.file;
      }
    }
  }
  // Only the instant between the last look at the old target and its
  // removal cannot keep a change: a call or two of the many.
  EXPECT_LE(lost, 3) << "changes lost, though said so, at " << lost << " of " << calls.size()
                     << " points";
}

void PrintTo(const Change& change, std::ostream* out) {
  *out << change.what;
}

std::string caseName(const ::testing::TestParamInfo<Change>& info) {
  std::string name;
  for (const char c : std::string(info.param.what)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeBetweenCalls, ::testing::ValuesIn(kChanges), caseName);

}  // namespace

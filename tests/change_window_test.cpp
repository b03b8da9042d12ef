// Another program's change made in the last moment before the page is
// replaced: between the run's last check and the rename itself, held open
// here by delaying the rename's system call. Whatever the change, a run
// that ends with status 0 holds both it and the new entry; any other
// status leaves the change in place. A page moved away never comes back at
// its old name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "support/entry_reference.h"
#include "support/extended_attributes_linux.h"
#include "support/file_status_posix.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/platform.h"
#include "support/root_posix.h"
#include "support/run_tool.h"
#include "support/shell.h"
#include "support/traced_run.h"

namespace {

using namespace std::chrono_literals;

const std::string kOldPage = "<ul>\n" + kMarkerText + "\n<li>old</li>\n</ul>\n";

// Where the names cannot be swapped, the second renameat puts the new page
// at the page's name; the first is the scratch file's own, to its held
// name.
constexpr const char* kRenameAt = "renameat(";

// Runs the tool on the page in folder under strace with the injections
// given (one holds a rename on entry), makes the change once the trace
// shows heldCall, and gives the run's end.
ToolRun runChangedDuring(const std::filesystem::path& folder, const std::string& injection,
                         const std::string& heldCall, const std::function<void()>& change,
                         const char* secondInjection = nullptr, std::size_t heldCallNumber = 1) {
  const TempDir work;
  const auto log = work / "trace.log";
  std::vector<std::string> straceOptions = {
      "-o", log.string(), "-e", "trace=rename,renameat,renameat2", "-e", "inject=" + injection};
  if (secondInjection != nullptr) {
    straceOptions.push_back("-e");
    straceOptions.push_back(std::string("inject=") + secondInjection);
  }
  TracedRun run(folder, straceOptions);
  const bool held = run.awaitTraced(log, heldCall, 20s, heldCallNumber);
  EXPECT_TRUE(held) << "the run never reached " << heldCall << ":\n" << readIfThere(log);
  if (held) change();
  return run.wait();
}

struct Change {
  friend void PrintTo(const Change& change, std::ostream* out) { *out << change.what; }

  const char* what;
  bool needsRoot;
  // What a run that renames over the page (where two names cannot be
  // swapped) warns of, having lost the change; nullptr where it cannot
  // see it: the file it replaced is gone before anything can look at it.
  const char* lostWarning;
  // Makes the change to the page, in the folder it names.
  std::function<void(const std::filesystem::path& folder)> make;
  // What the page it was made to holds once the run has added its entry.
  std::function<void(const std::filesystem::path& folder)> expectKept;
};

const char* const kWritten =
    "cursor.hta was changed by another program while it was being replaced; that change is lost";
const char* const kRepermitted =
    "cursor.hta had its owner, permissions or attributes changed by another program while it was "
    "being replaced; that change is lost";

const std::string kEdited = "<ul>\n" + kMarkerText + "\n<li>edited</li>\n</ul>\n";
const std::string kAppended = "<p>another program's</p>\n";

const Change kChanges[] = {
    {"an editor's save by rename", false, nullptr,
     [](const auto& folder) {
       writeFile(folder / "edit.tmp", kEdited);
       std::filesystem::rename(folder / "edit.tmp", folder / "cursor.hta");
     },
     [](const auto& folder) {
       EXPECT_EQ(readFile(folder / "cursor.hta"), withPlainEntry(kEdited));
     }},
    {"an append in place", false, kWritten,
     [](const auto& folder) {
       std::ofstream(folder / "cursor.hta", std::ios::binary | std::ios::app) << kAppended;
     },
     [](const auto& folder) {
       EXPECT_EQ(readFile(folder / "cursor.hta"), withPlainEntry(kOldPage + kAppended));
     }},
    {"an edit in place of the same size", false, kWritten,
     [](const auto& folder) {
       const std::string same = "<ul>\n" + kMarkerText + "\n<li>new</li>\n</ul>\n";
       std::fstream(folder / "cursor.hta", std::ios::binary | std::ios::in | std::ios::out) << same;
     },
     [](const auto& folder) {
       EXPECT_EQ(readFile(folder / "cursor.hta"),
                 withPlainEntry("<ul>\n" + kMarkerText + "\n<li>new</li>\n</ul>\n"));
     }},
    {"chmod 600", false, kRepermitted,
     [](const auto& folder) {
       std::filesystem::permissions(folder / "cursor.hta", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
     },
     [](const auto& folder) {
       EXPECT_EQ(statOf(folder / "cursor.hta").st_mode & 07777, 0600u);
       EXPECT_EQ(readFile(folder / "cursor.hta"), withPlainEntry(kOldPage));
     }},
    {"chown to nobody", true, kRepermitted,
     [](const auto& folder) { ASSERT_EQ(chown((folder / "cursor.hta").c_str(), 65534, 65534), 0); },
     [](const auto& folder) {
       EXPECT_EQ(statOf(folder / "cursor.hta").st_uid, 65534u);
       EXPECT_EQ(readFile(folder / "cursor.hta"), withPlainEntry(kOldPage));
     }},
    {"an ACL entry for nobody", false, kRepermitted,
     [](const auto& folder) { shell("setfacl -m u:nobody:r " + (folder / "cursor.hta").string()); },
     [](const auto& folder) {
       EXPECT_NE(attribute(folder / "cursor.hta", "system.posix_acl_access"), std::nullopt);
       EXPECT_EQ(readFile(folder / "cursor.hta"), withPlainEntry(kOldPage));
     }},
    {"a new user.* attribute", false, kRepermitted,
     [](const auto& folder) {
       ASSERT_EQ(setxattr((folder / "cursor.hta").c_str(), "user.note", "kept", 4, 0), 0);
     },
     [](const auto& folder) {
       EXPECT_EQ(attribute(folder / "cursor.hta", "user.note"), std::string("kept"));
       EXPECT_EQ(readFile(folder / "cursor.hta"), withPlainEntry(kOldPage));
     }},
    {"a link put in the page's place", false, nullptr,
     [](const auto& folder) {
       writeFile(folder / "target.hta", kEdited);
       std::filesystem::create_symlink("target.hta", folder / "link.tmp");
       std::filesystem::rename(folder / "link.tmp", folder / "cursor.hta");
     },
     [](const auto& folder) {
       EXPECT_TRUE(std::filesystem::is_symlink(folder / "cursor.hta"));
       EXPECT_EQ(readFile(folder / "target.hta"), withPlainEntry(kEdited));
     }},
};

class ChangeWhileReplaced : public ::testing::TestWithParam<Change> {
 protected:
  void SetUp() override {
    if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
    if (GetParam().needsRoot && !isRoot()) GTEST_SKIP() << "needs root to give the page away";
    writeFile(folder / "cursor.hta", kOldPage);
  }
  TempDir folder;
};

// Where the names can be swapped in one step (Linux), the run sees what it
// swapped out, swaps back, and reads the page again.
TEST_P(ChangeWhileReplaced, IsKeptWithTheEntry) {
  if (!kLinuxSourcesBuilt) GTEST_SKIP() << "the plain POSIX build cannot swap two names";
  const ToolRun result = runChangedDuring(folder.path(), "renameat2:delay_enter=1000000:when=1",
                                          "renameat2(", [&] { GetParam().make(folder.path()); });
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("cursor.hta was changed by another program while it was replaced, "
                            "so it was read again from the start"),
            std::string::npos)
      << result.err;
  GetParam().expectKept(folder.path());
  EXPECT_FALSE(scratchFileIn(folder.path())) << "a scratch file was left behind";
}

class ChangeWhileRenamedOver : public ChangeWhileReplaced {};

// Where the names cannot be swapped (a file system without the call, a
// system without Linux's), the page is renamed over: a change the old page
// still shows through the run's open handle is named in a warning.
TEST_P(ChangeWhileRenamedOver, IsWarnedOf) {
  const ToolRun result = runChangedDuring(
      folder.path(), "renameat2:error=EINVAL", kRenameAt, [&] { GetParam().make(folder.path()); },
      "renameat:delay_enter=1000000:when=2", 2);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find(std::string("addcursor: warning: ") + GetParam().lostWarning),
            std::string::npos)
      << result.err;
  EXPECT_EQ(countOccurrences(readFile(folder / "cursor.hta"), entryFor(plainArgs())), 1u);
  EXPECT_FALSE(scratchFileIn(folder.path())) << "a scratch file was left behind";
}

std::string caseName(const ::testing::TestParamInfo<Change>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.what)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

// The changes a rename over the page can still see: an extended attribute
// (an ACL's included) only where the build copies them at all.
std::vector<Change> seenAfterARename() {
  std::vector<Change> seen;
  for (const Change& change : kChanges) {
    const bool attribute =
        std::string_view(change.what).find("ACL") != std::string_view::npos ||
        std::string_view(change.what).find("attribute") != std::string_view::npos;
    if (change.lostWarning != nullptr && (kCopiesExtendedAttributes || !attribute)) {
      seen.push_back(change);
    }
  }
  return seen;
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeWhileReplaced, ::testing::ValuesIn(kChanges), caseName);
INSTANTIATE_TEST_SUITE_P(Changes, ChangeWhileRenamedOver, ::testing::ValuesIn(seenAfterARename()),
                         caseName);

class OtherNameWhileReplaced : public PageFolder {};

// The page's file gets another name just before it is replaced: moved away,
// or linked (a backup tool's hard link; NFS's own name for an open file
// that a rename replaces). Nothing of it is ever lost: the other name keeps
// the old page, and the page's name is either the new page (status 0) or,
// where the run could see that the page was moved away, empty (status 1).
// A rename over the page cannot tell a move from a new link, so there the
// new page stays at its name rather than being taken back from it.
TEST_F(OtherNameWhileReplaced, LosesNothing) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  struct Case {
    const char* what;
    bool swap;   // else renamed over: the swap refused
    bool moved;  // else linked
    int status;
  };
  const Case cases[] = {
      {"swapped, moved away", true, true, 1},
      {"swapped, linked", true, false, 0},
      {"renamed over, moved away", false, true, 0},
      {"renamed over, linked", false, false, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    if (test.swap && !kLinuxSourcesBuilt) continue;  // no swap in this build
    writeFile(page(), kOldPage);
    const auto other = folder / "other.hta";
    const auto change = [&] {
      if (test.moved) {
        std::filesystem::rename(page(), other);
      } else {
        std::filesystem::create_hard_link(page(), other);
      }
    };
    const ToolRun result =
        test.swap ? runChangedDuring(folder.path(), "renameat2:delay_enter=1000000:when=1",
                                     "renameat2(", change)
                  : runChangedDuring(folder.path(), "renameat2:error=EINVAL", kRenameAt, change,
                                     "renameat:delay_enter=1000000:when=2", 2);
    EXPECT_EQ(result.exitStatus, test.status) << result.err;
    EXPECT_EQ(readFile(other), kOldPage);
    if (result.exitStatus == 0) {
      EXPECT_EQ(readFile(page()), withPlainEntry(kOldPage));
    } else {
      EXPECT_FALSE(std::filesystem::exists(page())) << "the page came back at its old name";
      EXPECT_NE(result.err.find("cursor.hta was moved or removed by another program"),
                std::string::npos)
          << result.err;
    }
    EXPECT_FALSE(scratchFileIn(folder.path())) << "a scratch file was left behind";
    std::filesystem::remove(other);
    std::filesystem::remove(page());
  }
}

}  // namespace

namespace {

// A signal that comes while the names are being swapped waits for the swap
// and its checks, then, the page being replaced, for the run's end: the
// run ends with its own status, not by the signal, and removes nothing of
// the page's.
TEST(SignalDuringTheSwap, WaitsAndTheRunEndsWithItsOwnStatus) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  if (!kLinuxSourcesBuilt) GTEST_SKIP() << "the plain POSIX build cannot swap two names";
  const TempDir folder;
  writeFile(folder / "cursor.hta", kOldPage);
  const TempDir work;
  const auto log = work / "trace.log";
  TracedRun run(folder.path(), {"-o", log.string(), "-e", "trace=renameat2", "-e",
                                "inject=renameat2:delay_enter=500000:when=1"});
  ASSERT_TRUE(run.awaitTraced(log, "renameat2(", 20s));
  ASSERT_EQ(kill(run.tool(), SIGTERM), 0);
  const ToolRun result = run.wait();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(folder / "cursor.hta"), withPlainEntry(kOldPage));
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

}  // namespace

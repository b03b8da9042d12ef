// Power cuts throughout a run, made the way xfstests makes them: the run is
// held at a chosen system call, the kernel's shutdown ioctl cuts its file
// system off from the image (with the log written first, or without), and
// the image is mounted again. Whatever the moment, the page must then be
// exactly the old page or exactly the new one; the old one while the rename
// has not happened, the new one once the folder was synced or the run said
// status 0. The tool is run as a black box, so these cases hold whatever
// its insides look like. Each case makes, mounts and removes its own image.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <tuple>

#include "support/entry_lists.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/mounted_image.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

using Cut = MountedImage::Cut;

struct FileSystem {
  const char* name;
  const char* mkfs;
  const char* imageSize;  // XFS needs at least 300 MiB
};

const FileSystem kFileSystems[] = {
    {"ext4", "mkfs.ext4 -q -b 4096", "64M"},
    {"XFS_with_reflink", "mkfs.xfs -q -m reflink=1", "300M"},
    {"XFS_without_reflink", "mkfs.xfs -q -m reflink=0", "300M"},
};

void PrintTo(const FileSystem& fileSystem, std::ostream* out) {
  *out << fileSystem.name;
}

enum class Expected { oldPage, oldOrNewPage, newPage };

// The runs cut: of one entry, as users always ran it; keeping a backup,
// whose name must then hold the backup from before the run or the old
// page, never anything else; and of a list, whose entries the page holds
// all, or none.
struct RunKind {
  const char* name;  // in the case's name; empty for a run of one entry
  bool keepsBackup;
  bool ofAList;
};

const RunKind kRunKinds[] = {{"", false, false}, {"Backup_", true, false}, {"List_", false, true}};

void PrintTo(const RunKind& run, std::ostream* out) {
  *out << (run.keepsBackup ? "keeping a backup" : run.ofAList ? "a list" : "one entry");
}

struct CutPoint {
  const char* name;
  // What strace is told to inject: SIGSTOP holds the run as it leaves the
  // call; with an error as well, the call is skipped, so the run is held
  // before the call does anything. The run is killed while held and never
  // sees that error. None: the cut comes right after the run ended. Calls
  // are counted by name (when=N): the scratch file's sync is the first, the
  // folder's the second; the swap with the page is the first renameat2,
  // the swap back the second; the scratch file's rename to its held name,
  // before them, is the first renameat, and the old page's to the backup's
  // name the second. A run that takes these steps in another order fails
  // as never held at the point, rather than passing unchecked.
  const char* injection;
  Expected expected;
  // How many holds the run passes: at each but the last it is let go on.
  int holds = 1;
  // At the first hold, right after the run swapped the page out to its
  // scratch name, what sits there is changed: its mode, or its bytes (as if
  // another program had saved its own version just before the swap), which
  // the run must then put back, and which must survive any cut and the
  // next run.
  enum class Change { none, mode, bytes } changedAtTheFirstHold = Change::none;
  // A run that keeps a backup takes its old page there instead of removing
  // it; the points on either side of that step are its own.
  enum class For { everyRun, noBackup, backup } runs = For::everyRun;
};

const CutPoint kCutPoints[] = {
    {"BeforeTheScratchFileIsSynced", "fsync,fdatasync:when=1:error=EIO:signal=SIGSTOP",
     Expected::oldPage},
    {"AfterTheScratchFileIsSynced", "fsync,fdatasync:when=1:signal=SIGSTOP", Expected::oldPage},
    {"AfterTheScratchFileIsHeld", "renameat:when=1:signal=SIGSTOP", Expected::oldPage},
    {"BeforeTheRename", "renameat2:when=1:error=EIO:signal=SIGSTOP", Expected::oldPage},
    {"AfterTheRename", "renameat2:when=1:signal=SIGSTOP", Expected::oldOrNewPage},
    // Another program's version sits under the held name, swapped out.
    {"AfterTheRenameWithAnotherVersionOut", "renameat2:when=1:signal=SIGSTOP",
     Expected::oldOrNewPage, 1, CutPoint::Change::bytes},
    // The old page, swapped out to the held name, is removed.
    {"AfterTheOldPageIsRemoved", "unlink,unlinkat:when=1:signal=SIGSTOP", Expected::oldOrNewPage, 1,
     CutPoint::Change::none, CutPoint::For::noBackup},
    // Or, where the run keeps a backup, takes the backup's name.
    {"AfterTheOldPageBecomesTheBackup", "renameat:when=2:signal=SIGSTOP", Expected::oldOrNewPage, 1,
     CutPoint::Change::none, CutPoint::For::backup},
    // The page's mode changed after the run's last check: the run swaps the
    // names back (the second renameat2) and reads the page again.
    {"AfterTheSwapBack", "renameat2:when=1..2:signal=SIGSTOP", Expected::oldOrNewPage, 2,
     CutPoint::Change::mode},
    {"AfterTheFolderIsSynced", "fsync,fdatasync:when=2:signal=SIGSTOP", Expected::newPage},
    {"AfterTheRunEnded", nullptr, Expected::newPage},
};

void PrintTo(const CutPoint& point, std::ostream* out) {
  *out << point.name;
}

const char* cutName(Cut how) {
  return how == Cut::logWritten ? "LogWritten" : "LogLost";
}

// A gallery of a few MiB with its marker near the end, where galleries
// grow: the run spends its time reading and writing, which is where a cut
// finds a half-written page if the run does not order its steps right.
const std::string& galleryLines() {
  static const std::string lines = [] {
    std::string text = "<html><body>\n";
    for (int n = 0; text.size() < (4 << 20); ++n) {
      const std::string number = std::to_string(n);
      text += "<div><a onmouseover=\"showImg('c" + number + ".png','32','Cursor " + number +
              "')\" onclick=\"launch('setcursor.cmd c" + number + ".cur 1')\">c" + number +
              "</a></div>\n";
    }
    return text;
  }();
  return lines;
}

const std::string kPageEnd = "\n</body></html>\n";
const std::vector<std::string> kListNames = {"One", "Two", "Three"};

// What another program saved as the page, just before a run swapped it out.
const std::string kAnotherVersion = "<html><body>another program's version</body></html>\n";

// The files under a held scratch name, by name, with their bytes.
std::map<std::string, std::string> heldFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> held;
  for (const std::string& name : listFolder(folder)) {
    if (name.starts_with(kHeldPrefix)) held[name] = readFile(folder / name);
  }
  return held;
}

std::string oldPage() {
  return galleryLines() + kMarkerText + kPageEnd;
}

// Stated independently of the tool: its entry in the marker's place, or a
// list's entries, one after another.
std::string newPage(bool ofAList) {
  return galleryLines() + (ofAList ? plainList(kListNames).inserted : entryFor(plainArgs())) +
         kPageEnd;
}

// The tool's arguments for the run: a list is written into work.
std::vector<std::string> toolArgs(const RunKind& run, const std::filesystem::path& work) {
  if (!run.ofAList) {
    std::vector<std::string> args = plainArgs();
    if (run.keepsBackup) args.insert(args.begin(), "--backup");
    return args;
  }
  writeFile(work / "list.tsv", plainList(kListNames).text);
  return {"--from", (work / "list.tsv").string()};
}

std::string describe(const std::string& page, const std::string& oldBytes,
                     const std::string& newBytes) {
  if (page == oldBytes) return "the old page";
  if (page == newBytes) return "the new page";
  std::size_t same = 0;
  while (same < page.size() && same < newBytes.size() && page[same] == newBytes[same]) ++same;
  std::ostringstream out;
  out << "neither page: " << page.size() << " bytes (old " << oldBytes.size() << ", new "
      << newBytes.size() << "), the same as the new page for its first " << same << " bytes";
  return out.str();
}

// Runs the tool under strace until strace holds it at the point, cuts the
// file system off while it is held, then kills the run, so that nothing it
// would do after the cut can reach the image.
::testing::AssertionResult cutWhileHeld(const MountedImage& image, const std::filesystem::path& log,
                                        const CutPoint& point, Cut how,
                                        const std::vector<std::string>& args) {
  TracedRun run(image.folder(),
                {"-f", "-o", log.string(), "-e",
                 "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,link,linkat",
                 "-e", std::string("inject=") + point.injection},
                args);
  const bool held = run.awaitHeld(log, std::chrono::seconds(60), point.holds, [&](int hold) {
    const auto swappedOut = scratchFileIn(image.folder());
    if (hold != 1 || !swappedOut) return;
    switch (point.changedAtTheFirstHold) {
      case CutPoint::Change::none: break;
      case CutPoint::Change::mode:
        std::filesystem::permissions(
            image.folder() / *swappedOut,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        break;
      case CutPoint::Change::bytes:
        // Saved for good, as an editor saves, before the cut.
        writeFile(image.folder() / *swappedOut, kAnotherVersion);
        EXPECT_TRUE(image.syncAll());
        break;
    }
  });
  const auto cut = held ? image.shutDown(how) : ::testing::AssertionSuccess();
  run.killTool();
  const ToolRun traced = run.wait();
  if (!held) {
    return ::testing::AssertionFailure()
           << "the run was never held " << point.name << "; strace saw:\n"
           << readIfThere(log) << traced.err;
  }
  return cut;
}

::testing::AssertionResult cutAfterTheRun(const MountedImage& image, Cut how,
                                          const std::vector<std::string>& args) {
  const ToolRun run = runTool(image.folder(), args);
  if (run.exitStatus != 0) {
    return ::testing::AssertionFailure() << "the run ended with status " << run.exitStatus
                                         << ", signal " << run.signal << ": " << run.err;
  }
  return image.shutDown(how);
}

using Case = std::tuple<FileSystem, CutPoint, Cut, RunKind>;

class PowerCut : public ::testing::TestWithParam<Case> {};

// What the backup's name holds.
std::string describeBackup(const std::filesystem::path& backup, const std::string& oldBytes) {
  if (!std::filesystem::exists(backup)) return "no backup at all";
  const std::string kept = readFile(backup);
  if (kept == "previous backup") return "the previous backup";
  return kept == oldBytes ? "the old page" : "neither backup";
}

// What a file holds after the cut: what it held before the run while the
// page is surely old, what the run gave it once the page is surely new,
// either in between.
void expectAfterTheCut(Expected expected, const std::string& after, const std::string& before,
                       const std::string& given) {
  switch (expected) {
    case Expected::oldPage: EXPECT_EQ(after, before); break;
    case Expected::newPage: EXPECT_EQ(after, given); break;
    case Expected::oldOrNewPage: EXPECT_TRUE(after == before || after == given) << after; break;
  }
}

TEST_P(PowerCut, LeavesExactlyTheOldPageOrTheNewOne) {
  const auto& [fileSystem, point, how, runKind] = GetParam();
  if (const auto why = whyNoStrace(); point.injection != nullptr && why) GTEST_SKIP() << *why;
  MountedImage image(fileSystem.mkfs, fileSystem.imageSize);
  if (!image.mounted()) GTEST_SKIP() << image.whyNot();
  const TempDir work;  // off the image, so that the cut spares it
  const auto page = image.folder() / "cursor.hta";
  const auto backup = image.folder() / "cursor.hta~";
  const std::string oldBytes = oldPage();
  const std::string newBytes = newPage(runKind.ofAList);
  writeFile(page, oldBytes);
  if (runKind.keepsBackup) writeFile(backup, "previous backup");
  ASSERT_TRUE(image.syncAll());  // the old page is safe before the run starts

  const std::vector<std::string> args = toolArgs(runKind, work.path());
  ASSERT_TRUE(point.injection != nullptr ? cutWhileHeld(image, work / "trace.log", point, how, args)
                                         : cutAfterTheRun(image, how, args));
  ASSERT_TRUE(image.remount());

  const std::string after = std::filesystem::exists(page)
                                ? describe(readFile(page), oldBytes, newBytes)
                                : "no page at all";
  RecordProperty("page_after_the_cut", after);
  expectAfterTheCut(point.expected, after, "the old page", "the new page");
  if (runKind.keepsBackup) {
    const std::string kept = describeBackup(backup, oldBytes);
    RecordProperty("backup_after_the_cut", kept);
    expectAfterTheCut(point.expected, kept, "the previous backup", "the old page");
  }

  // The next run adds its entry and loses nothing the cut left: whatever
  // sits under a held name may be another program's version, and so is
  // what was saved there, whatever the name.
  const auto held = heldFiles(image.folder());
  const ToolRun next = runTool(image.folder(), plainArgs("Next"));
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(heldFiles(image.folder()), held) << "the next run removed or changed a held file";
  for (const auto& [name, bytes] : held) {
    EXPECT_NE(next.err.find(name + " was left by a run that stopped"), std::string::npos)
        << next.err;
  }
  if (point.changedAtTheFirstHold == CutPoint::Change::bytes) {
    std::size_t versions = 0;
    for (const std::string& name : listFolder(image.folder())) {
      const auto file = image.folder() / name;
      versions += std::filesystem::is_regular_file(file) && readFile(file) == kAnotherVersion;
    }
    EXPECT_EQ(versions, 1u) << "the other program's version is gone: "
                            << ::testing::PrintToString(listFolder(image.folder()));
  }
}

// Every file system, point and cut for each kind of run, but the points
// that are another kind's own.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const RunKind& run : kRunKinds) {
    for (const FileSystem& fileSystem : kFileSystems) {
      for (const CutPoint& point : kCutPoints) {
        if (point.runs == CutPoint::For::backup && !run.keepsBackup) continue;
        if (point.runs == CutPoint::For::noBackup && run.keepsBackup) continue;
        for (const Cut how : {Cut::logWritten, Cut::logLost}) {
          cases.emplace_back(fileSystem, point, how, run);
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCut, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(std::get<FileSystem>(info.param).name) + "_" +
                                  std::get<RunKind>(info.param).name +
                                  std::get<CutPoint>(info.param).name + "_" +
                                  cutName(std::get<Cut>(info.param));
                         });

}  // namespace

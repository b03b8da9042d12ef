// On file systems that share blocks between files, the new page shares the
// old page's blocks up to the one that holds the first marker and is
// written from there on; elsewhere it is written whole. Either way it is
// exact to the byte. Each test makes, mounts and removes its own image.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "page/rewrite_page.h"
#include "support/entry_lists.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/mounted_image.h"
#include "support/run_tool.h"
#include "support/shared_extents.h"
#include "support/substitution_reference.h"

namespace {

constexpr std::uint64_t kBlock = 4096;  // as the images are made

struct FileSystem {
  const char* name;
  const char* mkfs;
};
void PrintTo(const FileSystem& fileSystem, std::ostream* out) {
  *out << fileSystem.name;
}

const FileSystem kXfs{"XFS", "mkfs.xfs -q -b size=4096 -m reflink=1"};
const FileSystem kBtrfs{"btrfs", "mkfs.btrfs -q -s 4096"};
const FileSystem kXfsWithoutReflink{"XFS without reflink", "mkfs.xfs -q -b size=4096 -m reflink=0"};

struct PageCase {
  const char* name;
  std::size_t size;
  std::vector<std::size_t> markers;  // where they stand in the page
  std::uint64_t sharedBytes;         // of the old page, kept where blocks can be shared
};

const PageCase kCases[] = {
    {"marker in the first block", 1 << 20, {100}, 0},
    {"marker on a block edge", 1 << 20, {16 * kBlock}, 16 * kBlock},
    {"marker across a block edge", 1 << 20, {16 * kBlock - 4}, 15 * kBlock},
    {"marker at 95% of the page", 1 << 20, {996147}, 243 * kBlock},
    {"several markers, the last ending the page",
     1 << 20,
     {300000, 300010, 700000, (1 << 20) - 10},
     73 * kBlock},
    {"page smaller than a block", 300, {150}, 0},
    {"no marker", 1 << 20, {}, 0},
};

// Ordinary gallery lines, with the markers written over them.
std::string pageFor(const PageCase& page) {
  std::string text;
  for (int line = 0; text.size() < page.size; ++line) {
    text += "<div><a href=\"#\">cursor number " + std::to_string(line) + "</a></div>\n";
  }
  text.resize(page.size);
  for (const std::size_t at : page.markers) text.replace(at, kMarkerText.size(), kMarkerText);
  return text;
}

std::string readAll(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  return pread(fd, bytes.data(), size, 0) == static_cast<ssize_t>(size) ? bytes : "";
}

// Runs on the page in the folder; gives the exit status and what was printed
// after the "cur name:" echo.
using Run = std::function<std::pair<int, std::string>(const std::filesystem::path& folder)>;

void expectExactPages(const std::filesystem::path& folder, const Run& run, bool blocksShared) {
  const std::string entry = entryFor(plainArgs());
  const auto path = folder / "cursor.hta";
  for (const PageCase& page : kCases) {
    SCOPED_TRACE(page.name);
    const std::string old = pageFor(page);
    writeFile(path, old);
    // Holding the old page open keeps its blocks, so that sharing shows.
    const int oldPage = open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldPage, 0);
    const auto [status, console] = run(folder);
    const auto shared = sharedRanges(path);
    EXPECT_EQ(readAll(oldPage, old.size()), old) << "the old page changed";
    close(oldPage);

    const SubstitutionOutput expected = referenceSubstitution(old, kMarkerText, entry);
    std::string reports = "Find:    <!--new-->\nReplace: " + entry + "\n";
    for (const std::int64_t line : expected.lines) {
      reports += "\n@found at Line  <" + std::to_string(line) + ">";
    }
    EXPECT_EQ(console, reports);
    EXPECT_EQ(status, page.markers.empty() ? 3 : 0);
    EXPECT_TRUE(readFile(path) == expected.bytes) << "the new page is not exact";
    if (!page.markers.empty()) {  // else the page was left as it was
      std::vector<ByteRange> expectedShared;
      if (blocksShared && page.sharedBytes > 0) expectedShared.push_back({0, page.sharedBytes});
      EXPECT_EQ(shared, expectedShared);
      if (blocksShared) {
        // No room kept past the end: a scratch file that had space reserved
        // before the clone keeps about a page's worth. XFS may hold up to
        // 128 KiB around the last write for a while.
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_LE(static_cast<std::uint64_t>(info.st_blocks) * 512,
                  (expected.bytes.size() + kBlock - 1) / kBlock * kBlock + (128 << 10));
      }
    }
    EXPECT_EQ(listFolder(folder), std::set<std::string>{"cursor.hta"});
  }
}

std::pair<int, std::string> runTheTool(const std::filesystem::path& folder) {
  const ToolRun result = runTool(folder, plainArgs());
  EXPECT_EQ(result.err, result.exitStatus != 3
                            ? ""
                            : "addcursor: cursor.hta holds no marker <!--new-->; "
                              "nothing was added and the page was left as it was\n");
  const std::string echo = "cur name:" + plainArgs()[0] + "\n";
  EXPECT_TRUE(result.out.starts_with(echo)) << result.out;
  return {result.exitStatus, result.out.substr(echo.size())};
}

class SharedBlocks : public ::testing::TestWithParam<FileSystem> {};

TEST_P(SharedBlocks, TheNewPageSharesTheOldOnesBlocksBeforeTheFirstMarker) {
  const MountedImage image(GetParam().mkfs);
  if (!image.mounted()) {
    GTEST_SKIP() << image.whyNot();
  }
  expectExactPages(image.folder(), runTheTool, true);
}

// A page newer than the scratch file is racy: its bytes are read again at
// the last check, together with the scratch file's shared prefix, which
// must be compared piece by piece at the same offsets (past the first
// 64 KiB piece too), or the page would seem to change at every try.
TEST_P(SharedBlocks, ARacyPageIsCheckedAgainstTheSharedBlocks) {
  const MountedImage image(GetParam().mkfs);
  if (!image.mounted()) GTEST_SKIP() << image.whyNot();
  const auto page = image.folder() / "cursor.hta";
  std::string lines;
  for (int n = 0; lines.size() < (1 << 20); ++n) lines += "<div>" + std::to_string(n) + "</div>\n";
  writeFile(page, lines + kMarkerText + "\n</body>\n");
  using namespace std::chrono_literals;
  std::filesystem::last_write_time(page, std::filesystem::file_time_type::clock::now() + 1h);
  const ToolRun result = runTool(image.folder(), plainArgs());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(readFile(page) == withPlainEntry(lines + kMarkerText + "\n</body>\n"));
}

// A list's entries all go in before the marker, so the page's unchanged
// start ends at the page's own first marker, not at a marker a later
// entry's substitution finds.
TEST_P(SharedBlocks, AListSharesWhatPrecedesThePagesFirstMarkerAndIsExact) {
  const MountedImage image(GetParam().mkfs);
  if (!image.mounted()) {
    GTEST_SKIP() << image.whyNot();
  }
  const TempDir lists;
  const PlainList list = plainList({"One", "Two", "Three"});
  writeFile(lists / "list.tsv", list.text);
  const auto path = image.folder() / "cursor.hta";
  for (const PageCase& page : kCases) {
    if (page.markers.empty()) continue;
    SCOPED_TRACE(page.name);
    const std::string old = pageFor(page);
    writeFile(path, old);
    const int oldPage = open(path.c_str(), O_RDONLY);  // keeps its blocks, so sharing shows
    ASSERT_GE(oldPage, 0);
    const ToolRun run = runTool(image.folder(), {"--from", (lists / "list.tsv").string()});
    const auto shared = sharedRanges(path);
    close(oldPage);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string expected = referenceSubstitution(old, kMarkerText, list.inserted).bytes;
    EXPECT_TRUE(readFile(path) == expected) << "the new page is not exact";
    std::vector<ByteRange> expectedShared;
    if (page.sharedBytes > 0) expectedShared.push_back({0, page.sharedBytes});
    EXPECT_EQ(shared, expectedShared);
  }
}

INSTANTIATE_TEST_SUITE_P(CopyOnWrite, SharedBlocks, ::testing::Values(kXfs, kBtrfs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedBlocksRefused, AFileSystemThatCannotShareBlocksGetsEveryByteWritten) {
  const MountedImage image(kXfsWithoutReflink.mkfs);
  if (!image.mounted()) {
    GTEST_SKIP() << image.whyNot();
  }
  expectExactPages(image.folder(), runTheTool, false);
}

TEST(SharedBlocksRefused, SharingTurnedOffWritesEveryByte) {
  const MountedImage image(kXfs.mkfs);
  if (!image.mounted()) {
    GTEST_SKIP() << image.whyNot();
  }
  const auto rewrite = [](const std::filesystem::path& folder) {
    RewriteSettings settings;
    settings.pagePath = (folder / "cursor.hta").string();
    settings.replacement.shareBlocks = false;
    std::FILE* console = std::tmpfile();
    const RewriteResult result = rewritePage(entryFor(plainArgs()), settings, console);
    std::string printed(static_cast<std::size_t>(std::ftell(console)), '\0');
    std::rewind(console);
    printed.resize(std::fread(printed.data(), 1, printed.size(), console));
    std::fclose(console);
    const int status = result.status.ok()                                  ? 0
                       : result.status.code() == Status::Code::nothingToDo ? 3
                                                                           : 1;
    return std::pair<int, std::string>(status, printed);
  };
  expectExactPages(image.folder(), rewrite, false);
}

}  // namespace

// What the run writes never lands in the page, and a run that cannot
// finish its report or runs out of memory leaves the page as it was and
// says so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/mounted_image.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

// Lines of ordinary markup, at least `bytes` of them; no marker.
std::string pageOfLines(std::size_t bytes) {
  std::string page;
  page.reserve(bytes + 64);
  for (int line = 0; page.size() < bytes; ++line) {
    page += "<div><a href=\"#\">cursor number " + std::to_string(line) + "</a></div>\n";
  }
  return page;
}

struct IntoPage {
  const char* what;
  const char* outputTo;  // a file for standard output, or nullptr for the test's pipe
  const char* errorTo;   // the same for standard error
  std::string out;       // what the run must say on each stream it was given
  std::string err;
};

TEST(OutputIntoPage, AStreamThatWritesIntoThePageStopsTheRunAndTheMessageGoesElsewhere) {
  const std::string outputRefused =
      "addcursor: standard output goes into cursor.hta itself; nothing was changed\n";
  const IntoPage cases[] = {
      {"standard output", "cursor.hta", nullptr, "", outputRefused},
      {"standard error", nullptr, "cursor.hta",
       "addcursor: standard error goes into cursor.hta "
       "itself; nothing was changed\n",
       ""},
      // No stream is left to say it on: the page must not get the message.
      {"both", "cursor.hta", "cursor.hta", "", ""},
      // The page is a symbolic link: the stream writes into what it names.
      {"standard output into the link's target", "real/gallery.hta", nullptr, "", outputRefused},
  };
  for (const IntoPage& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    const std::string oldPage = "<ul>\n" + kMarkerText + "\n</ul>\n";
    std::filesystem::create_directory(folder / "real");
    writeFile(folder / "real" / "gallery.hta", oldPage);
    std::filesystem::create_symlink("real/gallery.hta", folder / "cursor.hta");
    RunOptions options;
    options.inChild = [c] {
      for (const auto& [file, fd] : {std::pair{c.outputTo, 1}, std::pair{c.errorTo, 2}}) {
        const int opened = file == nullptr ? fd : open(file, O_WRONLY | O_APPEND);
        if (opened < 0 || dup2(opened, fd) < 0) _exit(125);
      }
    };
    const ToolRun run = runTool(folder.path(), plainArgs(), options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(readFile(folder / "real" / "gallery.hta"), oldPage);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "cursor.hta"));
  }
}

// A run whose standard output is appended to the file outputTo (the page,
// or another file), and standard error to errorTo where given.
RunOptions intoFiles(const char* outputTo, const char* errorTo) {
  RunOptions options;
  options.inChild = [outputTo, errorTo] {
    for (const auto& [file, fd] : {std::pair{outputTo, 1}, std::pair{errorTo, 2}}) {
      if (file == nullptr) continue;
      const int opened = open(file, O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (opened < 0 || dup2(opened, fd) < 0) _exit(125);
    }
  };
  return options;
}

// Where the system fails to describe the page (looked up by name) or
// standard output, either might be the other: the run must take the
// stream for the page unless an open of the page tells them apart. Without
// that, the run read its own report back as another program's change,
// again and again, and its status said the page was as it was while it
// grew; and with both streams going to files, a run that could not
// describe the page failed without a word anywhere.
TEST(OutputIntoPage, AStreamOrPageTheSystemWillNotDescribeIsTakenForThePage) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  const std::string oldPage = "<ul>\n" + kMarkerText + "\n</ul>\n";
  const std::string cannotTell =
      "addcursor: cannot tell whether standard output goes into cursor.hta: the system would not "
      "say which file it writes to, or which file the page is; nothing was changed\n";
  const struct {
    const char* failing;
    const char* outputTo;
    const char* errorTo;
    int status;
    std::string err;  // what the run says, on standard error or into errorTo
  } cases[] = {
      {"newfstatat(AT_FDCWD, \"cursor.hta\"", "cursor.hta", nullptr, 1,
       "addcursor: standard output goes into cursor.hta itself; nothing was changed\n"},
      {"newfstatat(1, \"\"", "cursor.hta", nullptr, 1, cannotTell},
      {"newfstatat(AT_FDCWD, \"cursor.hta\"", "out.txt", "err.txt", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " fails, output to " + c.outputTo);
    TempDir folder;
    writeFile(folder / "cursor.hta", oldPage);
    const int number =
        callNumber(folder.path(), "newfstatat", c.failing, intoFiles(c.outputTo, c.errorTo));
    ASSERT_GT(number, 0) << "the run never made that call";
    writeFile(folder / "cursor.hta", oldPage);
    std::filesystem::remove(folder / "out.txt");
    std::filesystem::remove(folder / "err.txt");
    const ToolRun run =
        runTraced(folder.path(), injecting("newfstatat:error=EIO:when=" + std::to_string(number)),
                  plainArgs(), intoFiles(c.outputTo, c.errorTo));
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(c.errorTo != nullptr ? readIfThere(folder / c.errorTo) : run.err, c.err);
    EXPECT_EQ(readFile(folder / "cursor.hta"), c.status == 0 ? withPlainEntry(oldPage) : oldPage);
  }
}

// A page that is a link to the null device, where the report goes too, is
// no page: the run says so, not that its output would go into the page.
TEST(OutputIntoPage, APageThatIsNoRegularFileIsRefusedAsSuchWhereTheOutputGoesToo) {
  TempDir folder;
  std::filesystem::create_symlink("/dev/null", folder / "cursor.hta");
  RunOptions options;
  options.inChild = [] {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) _exit(125);
  };
  const ToolRun run = runTool(folder.path(), plainArgs(), options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "\naddcursor: cannot open cursor.hta: it is not a regular file\n");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "cursor.hta"));
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

// `addcursor ... | head -c 1` on a page without a marker: the reader is
// gone while the page is read, before the report is flushed.
TEST(OutputIntoPage, AReportThatCannotBeWrittenFailsTheRunAlsoWithoutAMarker) {
  TempDir folder;
  const std::string page = pageOfLines(64u << 20);
  writeFile(folder / "cursor.hta", page);
  RunOptions options;
  options.program = "/bin/bash";
  const std::vector<std::string> args = intoReaderThatLeaves(plainArgs());
  int broken = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ToolRun run = runTool(folder.path(), args, options);
    ASSERT_TRUE(run.exitStatus == 1 || run.exitStatus == 3) << run.exitStatus << run.err;
    if (run.exitStatus == 1) {
      ++broken;
      EXPECT_EQ(run.err,
                "\naddcursor: cannot write to standard output: Broken pipe; the page was left as "
                "it was\n");
    }
    EXPECT_TRUE(readFile(folder / "cursor.hta") == page);
    EXPECT_FALSE(scratchFileIn(folder.path()).has_value());
  }
  EXPECT_GT(broken, 0) << "the report always arrived before the reader left";
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDCURSOR_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ADDCURSOR_TEST_UNDER_ASAN 1
#endif

ToolRun runWithAddressSpace(const std::filesystem::path& folder, rlim_t bytes) {
  RunOptions options;
  options.inChild = [bytes] {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
  };
  return runTool(folder, plainArgs(), options);
}

struct MemoryCase {
  const char* what;
  std::string page;
  std::function<void(const std::filesystem::path&)> prepare;
  rlim_t below;  // how far under the smallest limit that works to go
  rlim_t step;
};

// Every limit of the address space, from one too small to start the pass
// up to one that is enough, ends the run either with the new page and
// status 0, or with status 1, the message and the page as it was; never
// by a signal, never with a scratch file left. Many attributes make the
// run allocate after its scratch file exists, where an uncaught failure
// would leave it behind.
TEST(OutputIntoPage, RunningOutOfMemoryEndsTheRunWithAMessageAndThePageAsItWas) {
#ifdef ADDCURSOR_TEST_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than any small limit allows";
#endif
  const MountedImage image("mkfs.xfs -q");
  if (!image.mounted()) GTEST_SKIP() << image.whyNot();
  const std::string small = "<ul>\n" + kMarkerText + "\n</ul>\n";
  const MemoryCase cases[] = {
      {"a page with many user attributes", small,
       [](const std::filesystem::path& page) {
         for (int i = 0; i < 1000; ++i) {
           const std::string name =
               "user.gallery-note-" + std::to_string(i) + "-" + std::string(40, 'x');
           ASSERT_EQ(setxattr(page.c_str(), name.c_str(), "v", 1, 0), 0) << name;
         }
         const std::string big(65536, 'a');
         ASSERT_EQ(setxattr(page.c_str(), "user.big", big.data(), big.size(), 0), 0);
       },
       256u << 10, 2048},
      {"a big page", kMarkerText + "\n" + pageOfLines(16u << 20), nullptr, 1u << 20, 64u << 10},
  };
  const auto folder = image.folder();
  const auto page = folder / "cursor.hta";
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string newPage = withPlainEntry(c.page);
    // The smallest limit, to 4 KiB, that lets the run through.
    rlim_t low = 1 << 20;
    rlim_t high = 256u << 20;
    while (high - low > 4096) {
      writeFile(page, c.page);
      if (c.prepare) c.prepare(page);
      if (::testing::Test::HasFatalFailure()) return;
      const rlim_t middle = (low + high) / 2;
      (runWithAddressSpace(folder, middle).exitStatus == 0 ? high : low) = middle;
    }
    int outOfMemory = 0;
    for (rlim_t limit = high - c.below; limit <= high; limit += c.step) {
      std::filesystem::remove(page);
      writeFile(page, c.page);
      if (c.prepare) c.prepare(page);
      const ToolRun run = runWithAddressSpace(folder, limit);
      ASSERT_EQ(run.signal, 0) << "limit " << limit;
      ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.exitStatus << run.err;
      if (run.exitStatus == 1) {
        ++outOfMemory;
        EXPECT_EQ(run.err, "\naddcursor: out of memory; the page was left as it was\n");
      }
      EXPECT_TRUE(readFile(page) == (run.exitStatus == 0 ? newPage : c.page)) << "limit " << limit;
      ASSERT_FALSE(scratchFileIn(folder).has_value()) << "limit " << limit;
    }
    EXPECT_GT(outOfMemory, 0);
  }
}

// Memory that runs out after the rename must not make the run say the page
// was left as it was, nor that it is durable when its folder's sync
// failed. gdb holds the run at its rename, lets the folder's sync that
// follows succeed or fail, and from a given point fails every allocation:
// inside the sync (building its message), or from the report on (the
// page's second name gives the report a warning to build).
TEST(OutputIntoPage, RunningOutOfMemoryAfterTheRenameSaysThePageWasReplaced) {
#ifdef ADDCURSOR_TEST_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer's allocator does not go through malloc";
#endif
  if (access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "gdb is not installed";
  const std::string failMalloc = "break malloc\ncommands\nsilent\nreturn (void*)0\ncontinue\nend\n";
  const std::string syncFails = "set $rax = -5\n";
  const std::string untilReport = "catch syscall write\ncontinue\ndelete\n";
  const struct {
    const char* what;
    std::string afterSync;  // gdb's steps once the folder's sync has returned
    bool secondName;
    const char* exited;
    const char* said;
  } cases[] = {
      {"inside the failed sync of the folder", syncFails + "delete\n" + failMalloc, false,
       "exited with code 04]",
       "addcursor: out of memory after the page was replaced: it holds the new entry but may not "
       "survive a power cut"},
      {"from the report on, after the folder's sync", "delete\n" + untilReport + failMalloc, true,
       "exited normally]",
       "addcursor: warning: out of memory after the page was replaced: it holds the new entry, "
       "but some warnings may be missing"},
      {"from the report on, after a failed sync of the folder",
       syncFails + "delete\n" + untilReport + failMalloc, true, "exited with code 04]",
       "addcursor: out of memory after the page was replaced: it holds the new entry but may not "
       "survive a power cut"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    const std::string oldPage = "a\n" + kMarkerText + "\nb\n";
    writeFile(folder / "cursor.hta", oldPage);
    if (c.secondName) std::filesystem::create_hard_link(folder / "cursor.hta", folder / "also.hta");
    writeFile(folder / "steps.gdb",
              "set pagination off\nset confirm off\n"
              "catch syscall rename renameat renameat2\nrun\ncontinue\ndelete\n"
              "catch syscall fsync fdatasync\ncontinue\ncontinue\n" +
                  c.afterSync + "continue\n");
    std::vector<std::string> args = {"-q", "-batch", "-x", "steps.gdb", "--args", ADDCURSOR_EXE};
    const std::vector<std::string> fields = plainArgs();
    args.insert(args.end(), fields.begin(), fields.end());
    RunOptions options;
    options.program = "/usr/bin/gdb";
    const ToolRun run = runTool(folder.path(), args, options);
    EXPECT_NE(run.out.find(c.exited), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(readFile(folder / "cursor.hta"), "a\n" + entryFor(fields) + "\nb\n");
    EXPECT_FALSE(scratchFileIn(folder.path()).has_value());
  }
}

}  // namespace

// --dry-run: a dry run tells what the run would tell and ends with the
// status it would end with, then says the page was not changed; and it
// changes nothing: no byte, no time, no file made or taken away, which
// strace shows call by call.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <regex>

#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"
#include "support/traced_run.h"

namespace {

struct Case {
  const char* what;
  std::function<void(const std::filesystem::path& folder)> make;
  std::vector<std::string> args = plainArgs();
};

void writePage(const std::filesystem::path& folder, const std::string& bytes) {
  writeFile(folder / "cursor.hta", bytes);
}

std::vector<Case> cases() {
  std::string forty;
  for (int line = 1; line <= 40; ++line) {
    forty += line == 12 ? kMarkerText + "\n" : "<p>" + std::to_string(line) + "</p>\n";
  }
  const std::string list = "One\t1\tc1\t32\tcap\timg\nTwo\t2\tc2\t32\tcap\timg\n";
  return {
      {"a page with a marker", [=](const auto& f) { writePage(f, forty); }},
      {"markers on three lines",
       [](const auto& f) { writePage(f, "<!--new-->\n<!--new--><!--new-->\nx<!--new-->"); }},
      {"a page without a marker", [](const auto& f) { writePage(f, "<html></html>\n"); }},
      {"a list",
       [=](const auto& f) {
         writePage(f, forty);
         writeFile(f / "list.tsv", list);
       },
       {"--from", "list.tsv"}},
      {"a list and a page without a marker",
       [=](const auto& f) {
         writePage(f, "<html></html>\n");
         writeFile(f / "list.tsv", list);
       },
       {"--from", "list.tsv"}},
      {"no page", [](const auto&) {}},
      {"a page that is a folder",
       [](const auto& f) { std::filesystem::create_directory(f / "cursor.hta"); }},
      {"a page that is a FIFO",
       [](const auto& f) { ASSERT_EQ(mkfifo((f / "cursor.hta").c_str(), 0644), 0); }},
  };
}

// Everything a folder holds, with each file's bytes and modification time.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) +
                        "." + std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) state += " " + readFile(entry.path());
    files[entry.path().filename().string()] = state;
  }
  return files;
}

TEST(DryRun, TellsWhatTheRunWouldTellAndChangesNothing) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const TempDir real;
    const TempDir dry;
    c.make(real.path());
    c.make(dry.path());
    // A leftover of a killed run, which a run's sweep takes away.
    writeFile(dry / (kScratchPrefix + "012345678900"), "left by a killed run");
    const auto before = snapshot(dry.path());
    const ToolRun run = runTool(real.path(), c.args);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--dry-run");
    const ToolRun dryRun = runTool(dry.path(), args);
    EXPECT_EQ(dryRun.exitStatus, run.exitStatus);
    EXPECT_EQ(dryRun.err, run.err);
    std::string expected = run.out;
    if (run.exitStatus == 0 || run.exitStatus == 3) {
      if (!expected.ends_with("\n")) expected += "\n";
      expected += "dry run: cursor.hta was not changed\n";
    }
    EXPECT_EQ(dryRun.out, expected);
    EXPECT_EQ(snapshot(dry.path()), before);
  }
}

// Every call that names a file: none may create one, open one for writing,
// remove, rename, link or re-permit one, nor lock the page.
TEST(DryRun, MakesNoCallThatCouldChangeAFile) {
  if (const auto why = whyNoStrace()) GTEST_SKIP() << *why;
  const TempDir folder;
  const TempDir work;
  writeFile(folder / "cursor.hta", "<!--new-->\n");
  writeFile(folder / "list.tsv", "One\t1\tc1\t32\tcap\timg\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-n", "-b", "--from", "list.tsv"},
        std::vector<std::string>{"-n", "--diff", "Hand", "1", "c", "32", "cap", "img"}}) {
    const auto log = work / "trace.log";
    const ToolRun traced = runTraced(
        folder.path(), {"-f", "-o", log.string(), "-e", "trace=%file,flock,fcntl,ftruncate"}, args);
    ASSERT_EQ(traced.exitStatus, 0) << traced.err;
    const std::regex changing(
        R"(O_CREAT|O_TMPFILE|O_WRONLY|O_RDWR|O_TRUNC|^\d+\s+(rename|unlink|link|symlink|mkdir|rmdir|chmod|fchmod|chown|fchown|lchown|truncate|ftruncate|utime|flock|setxattr|removexattr|mknod)\w*\(|F_SETLK|F_OFD_SETLK)");
    std::ifstream trace(log);
    int calls = 0;
    for (std::string line; std::getline(trace, line);) {
      ++calls;
      EXPECT_FALSE(std::regex_search(line, changing)) << line;
    }
    EXPECT_GT(calls, 0) << "strace traced nothing";
  }
  EXPECT_EQ(readFile(folder / "cursor.hta"), "<!--new-->\n");
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", "list.tsv"}));
}

}  // namespace

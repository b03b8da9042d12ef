// --backup, -S and their environment: after a run that replaced the page,
// the old page is kept under the name GNU's tools would give its backup;
// it is the old page itself (the same file, its metadata and times, no
// copy). A run that leaves the page as it was leaves the backups as they
// were. A backup's name that is no file of the user's own is refused
// before anything is touched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "support/another_user_posix.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/run_tool.h"

namespace {

const std::string kOldPage = "<ul>\n<!--new-->\n</ul>\n";

std::string newPage() {
  return withEveryMarkerReplaced(kOldPage, entryFor(plainArgs()));
}

struct stat statOfFile(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(lstat(file.c_str(), &info), 0) << file;
  return info;
}

// The tool with these options before the fields, and these variables in
// its environment.
ToolRun runWith(const std::filesystem::path& folder, const std::vector<std::string>& options,
                const std::vector<std::string>& environment = {}) {
  std::vector<std::string> args = environment;
  args.push_back(ADDCURSOR_EXE);
  args.insert(args.end(), options.begin(), options.end());
  const std::vector<std::string> fields = plainArgs();
  args.insert(args.end(), fields.begin(), fields.end());
  RunOptions viaEnv;
  viaEnv.program = "/usr/bin/env";
  args.insert(args.begin(), {"-u", "VERSION_CONTROL", "-u", "SIMPLE_BACKUP_SUFFIX"});
  return runTool(folder, args, viaEnv);
}

class Backup : public PageFolder {};

TEST_F(Backup, IsTheOldPageItselfWithItsMetadata) {
  writeFile(page(), kOldPage);
  chmod(page().c_str(), 0640);
  const auto longAgo = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  std::filesystem::last_write_time(page(), longAgo);
  const struct stat old = statOfFile(page());
  const ToolRun run = runWith(folder.path(), {"-b"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(page()), newPage());
  const auto backup = folder / "cursor.hta~";
  ASSERT_TRUE(std::filesystem::exists(backup));
  EXPECT_EQ(readFile(backup), kOldPage);
  const struct stat kept = statOfFile(backup);
  EXPECT_EQ(kept.st_ino, old.st_ino) << "the backup is a copy, not the old page";
  EXPECT_EQ(kept.st_mode, old.st_mode);
  EXPECT_EQ(kept.st_nlink, 1u);
  EXPECT_EQ(std::filesystem::last_write_time(backup), longAgo);
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", "cursor.hta~"}));
}

// The backup's name, as cp --backup would choose it beside the same files.
TEST_F(Backup, IsNamedAsGnusToolsNameIt) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> existing;  // backups there before the run
    std::string backup;                 // the name the old page takes, or none
    std::vector<std::string> environment = {};
  };
  const Case cases[] = {
      {{"-b"}, {}, "cursor.hta~"},
      {{"--backup"}, {"cursor.hta~"}, "cursor.hta~"},
      {{"--backup=numbered"}, {}, "cursor.hta.~1~"},
      {{"--backup=t"}, {"cursor.hta.~1~", "cursor.hta.~3~"}, "cursor.hta.~4~"},
      {{"--backup=t"}, {"cursor.hta.~9~", "cursor.hta.~10~"}, "cursor.hta.~11~"},
      {{"--backup=existing"}, {"cursor.hta~"}, "cursor.hta~"},
      {{"--backup=nil"}, {"cursor.hta~", "cursor.hta.~2~"}, "cursor.hta.~3~"},
      {{"--backup=simple"}, {"cursor.hta.~1~"}, "cursor.hta~"},
      {{"--backup=none"}, {}, ""},
      {{"-S", ".orig"}, {}, "cursor.hta.orig"},
      {{"--suffix=.orig", "--backup=numbered"}, {}, "cursor.hta.~1~"},
      {{"-b"}, {}, "cursor.hta.bak", {"SIMPLE_BACKUP_SUFFIX=.bak"}},
      {{"-b"}, {}, "cursor.hta.~1~", {"VERSION_CONTROL=numbered"}},
      {{"--backup=simple"}, {}, "cursor.hta~", {"VERSION_CONTROL=numbered"}},
  };
  for (const Case& c : cases) {
    const TempDir here;
    SCOPED_TRACE(c.options.front() + " beside " + std::to_string(c.existing.size()) +
                 " backups, giving " + c.backup);
    writeFile(here / "cursor.hta", kOldPage);
    std::set<std::string> expected = {"cursor.hta"};
    for (const std::string& name : c.existing) {
      writeFile(here / name, "backup " + name);
      expected.insert(name);
    }
    const ToolRun run = runWith(here.path(), c.options, c.environment);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile(here / "cursor.hta"), newPage());
    if (!c.backup.empty()) {
      expected.insert(c.backup);
      EXPECT_EQ(readIfThere(here / c.backup), kOldPage);
    }
    EXPECT_EQ(listFolder(here.path()), expected);
    for (const std::string& name : c.existing) {
      if (name != c.backup) {
        EXPECT_EQ(readFile(here / name), "backup " + name);
      }
    }
  }
}

// Also through -C, and once for a whole list: the page before the list.
TEST_F(Backup, IsMadeBesideThePageOnceARun) {
  std::filesystem::create_directory(folder / "gallery");
  writeFile(folder / "gallery" / "cursor.hta", kOldPage);
  writeFile(folder / "list.tsv", "One\t1\tc\t32\tcap\timg\nTwo\t1\tc\t32\tcap\timg\n");
  const ToolRun run = runTool(
      folder.path(), {"-C", "gallery", "--backup=t", "--from", (folder / "list.tsv").string()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(folder / "gallery" / "cursor.hta.~1~"), kOldPage);
  EXPECT_EQ(listFolder(folder / "gallery"),
            (std::set<std::string>{"cursor.hta", "cursor.hta.~1~"}));
  // A second run keeps the first run's backup: no sweep takes it.
  const ToolRun again = runTool(folder.path(), {"-C", "gallery", "-bn", "--from", "list.tsv"});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  const ToolRun third = runTool(folder.path(), {"-C", "gallery", "-b", "--from", "list.tsv"});
  EXPECT_EQ(third.exitStatus, 0) << third.err;
  EXPECT_EQ(listFolder(folder / "gallery"),
            (std::set<std::string>{"cursor.hta", "cursor.hta.~1~", "cursor.hta.~2~"}));
  EXPECT_EQ(readFile(folder / "gallery" / "cursor.hta.~1~"), kOldPage);
}

TEST_F(Backup, IsLeftAsItWasByARunThatLeavesThePage) {
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::string> options;
    int status;
  };
  const Case cases[] = {
      {"no marker", "<p>no marker</p>\n", {"-b"}, 3},
      {"a dry run", kOldPage, {"-b", "-n"}, 0},
      {"a dry run with a diff", kOldPage, {"--backup=t", "-n", "--diff"}, 0},
      {"a usage error", kOldPage, {"-b", "--frob"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir here;
    writeFile(here / "cursor.hta", c.page);
    writeFile(here / "cursor.hta~", "previous backup");
    const auto longAgo = std::chrono::floor<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    std::filesystem::last_write_time(here / "cursor.hta~", longAgo);
    const ToolRun run = runWith(here.path(), c.options);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(readFile(here / "cursor.hta"), c.page);
    EXPECT_EQ(readFile(here / "cursor.hta~"), "previous backup");
    EXPECT_EQ(std::filesystem::last_write_time(here / "cursor.hta~"), longAgo);
    EXPECT_EQ(listFolder(here.path()), (std::set<std::string>{"cursor.hta", "cursor.hta~"}));
  }
}

// A backup name that is a folder, a link or another user's file: taking
// it would lose what it holds, or write where the user did not mean.
TEST_F(Backup, ANameThatIsNoFileOfTheUsersIsRefusedBeforeAnythingIsTouched) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"a folder",
       [](const TempDir& here) {
         std::filesystem::create_directory(here / "cursor.hta~");
         writeFile(here / "cursor.hta~" / "inside", "mine");
       }},
      {"a link to a file",
       [](const TempDir& here) {
         writeFile(here / "elsewhere", "mine");
         std::filesystem::create_symlink("elsewhere", here / "cursor.hta~");
       }},
      {"a dangling link",
       [](const TempDir& here) {
         std::filesystem::create_symlink("nowhere", here / "cursor.hta~");
       }},
      {"another user's file",
       [](const TempDir& here) {
         writeFile(here / "cursor.hta~", "nobody's");
         ASSERT_EQ(chown((here / "cursor.hta~").c_str(), kNobody, kNogroup), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && whyNoOtherUser()) continue;
    const TempDir here;
    writeFile(here / "cursor.hta", kOldPage);
    c.make(here);
    const std::set<std::string> before = listFolder(here.path());
    const ToolRun run = runWith(here.path(), {"-b"});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("cursor.hta~"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(here / "cursor.hta"), kOldPage);
    EXPECT_EQ(listFolder(here.path()), before);
    if (std::filesystem::exists(here / "elsewhere")) {
      EXPECT_EQ(readFile(here / "elsewhere"), "mine");
    }
  }
}

}  // namespace

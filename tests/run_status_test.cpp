// A run's exit status tells the truth about the page: 0 (or 4, the entry
// added but the folder not synced) exactly when the page holds the new
// entry, any other status exactly when the page is byte for byte as it
// was. Each case sets up a situation that once broke that rule.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "support/another_user_posix.h"
#include "support/entry_lists.h"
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

// 500 markers, so the console report is long enough to matter.
const std::string& oldPage() {
  // Built on the first call and returned by reference after that, so every situation compares
  // against the same bytes; newPageOf derives the expected new page from it by replacing each of
  // its 500 markers.
  static const std::string page = [] {
    std::string text = "<ul>\n";
    for (int i = 0; i < 500; ++i) text += "<li>" + std::to_string(i) + "</li>" + kMarkerText + "\n";
    return text + "</ul>\n";
  }();
  return page;
}

// Runs the tool under strace, which makes one system call fail.
std::vector<std::string> withFault(const std::string& injection,
                                   const std::vector<std::string>& toolArgs) {
  // The result is an argument list for kStrace rather than for the tool, which is why each fault
  // case also sets program to kStrace.
  return underStrace(injecting(injection), toolArgs);
}

// Each test gets a fresh folder, and the page always sits at cursor.hta in it, the name the cases'
// error texts expect.
struct Fixture {
  TempDir folder;
  std::filesystem::path page() const { return folder / "cursor.hta"; }
};

// One situation's setup and expectations. An unset std::function step is skipped, and the flags
// decide in whyNot whether the case can run here and in the test whether it runs as nobody.
struct Case {
  const char* name;  // the test's, after its suite's
  // PrintTo shows this as the readable description; name, not what, goes into the test's name.
  std::string what;
  // The expected exit status: 0 or 4 also tells the test to expect the new page, and any other
  // value the old page.
  int status;
  // Runs after the old page is written and before any backup is planted; a failed ASSERT inside it
  // stops the test before the tool runs.
  std::function<void(Fixture&)> prepare = nullptr;
  // Passed on to the run options; for a nobody run it runs first, still as root, before the child
  // leaves root.
  std::function<void()> inChild = nullptr;  // async-signal-safe calls only
  // Runs after the status and page checks, with the folder still in place, for what only this case
  // expects.
  std::function<void(const Fixture&, const ToolRun&)> check = nullptr;
  // When set, it replaces the whole command line, so a fault case carries the variant's arguments
  // inside the strace call that withFault builds.
  std::vector<std::string> args = {};  // the variant's own unless set
  std::string program = "";            // the tool itself unless set
  // Passed straight through to RunOptions; it is applied after any switch to nobody's options, so
  // it holds for both.
  bool outputReaderGone = false;
  // Runs a copy of the tool as nobody through AnotherUser, which needs root, and makes the planted
  // backup nobody's.
  bool asNobody = false;
  bool needsRoot = false;                // to give the page away
  bool needsExtendedAttributes = false;  // ACLs and xattrs, which only Linux builds copy
};

// The list is built again for each variant because two cases depend on it: the file-size limit
// uses that variant's new page size, and the strace cases embed that variant's tool arguments.
std::vector<Case> cases(rlim_t newPageSize, const std::vector<std::string>& toolArgs) {
  // Moving /dev/full onto descriptor 1 makes every write to standard output fail with ENOSPC,
  // while the page itself can still be written.
  const auto fullDevice = [] { dup2(open("/dev/full", O_WRONLY), 1); };
  // The check only asks for the text somewhere in standard error, so the program prefix and any
  // surrounding words may vary.
  const auto errorSays = [](std::string text) {
    return [text](const Fixture&, const ToolRun& run) {
      EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    };
  };
  return {
      {.name = "StandardInputAndOutputClosed",
       .what = "standard input and output closed: no file takes their numbers",
       .status = 0,
       .inChild =
           [] {
             // With 0 and 1 closed, open returns the lowest free numbers, so a file the tool opens
             // could take one of them and receive what was meant for standard output.
             close(0);
             close(1);
           }},
      {.name = "AllThreeStandardStreamsClosed",
       .what = "all three standard streams closed",
       .status = 0,
       .inChild =
           [] {
             // With 2 closed as well the tool has nowhere to report, yet status 0 and the new page
             // are still expected.
             for (int fd = 0; fd <= 2; ++fd) close(fd);
           }},
      {.name = "OutputToAFullDevice",
       .what = "standard output is a full device",
       .status = 1,
       .inChild = fullDevice,
       .check = errorSays("cannot write to standard output: No space left on device")},
      {.name = "OutputToAPipeWhoseReaderHasGone",
       .what = "standard output is a pipe whose reader has gone",
       .status = 1,
       .check = errorSays("cannot write to standard output: Broken pipe"),
       .outputReaderGone = true},
      {.name = "HelpToAFullDevice",
       .what = "--help to a full device",
       .status = 1,
       .inChild = fullDevice,
       .check = errorSays("cannot write to standard output: No space left on device"),
       .args = {"--help"}},
      // The scratch file is gone by the time the message is read: the
      // message names the page, and says it is as it was.
      {.name = "FileSizeLimitOneByteShortOfTheNewPage",
       .what = "a file-size limit one byte short of the new page: the write's remainder fails",
       .status = 1,
       .inChild =
           [newPageSize] {
             // Hard and soft limits are both one byte below the new page's size, so the write gets
             // all but the last byte in. Passing the limit raises SIGXFSZ; the expected "File too
             // large" message and the check that run.signal is 0 require that the tool is not
             // killed by it.
             const rlimit limit{newPageSize - 1, newPageSize - 1};
             setrlimit(RLIMIT_FSIZE, &limit);
           },
       .check = errorSays("cannot write the new page of cursor.hta: File too large; cursor.hta "
                          "was left as it was")},
      {.name = "ScratchFileSyncFails",
       .what = "the scratch file's sync fails",
       .status = 1,
       .check = errorSays("cannot sync "),
       .args = withFault("fsync:error=EIO:when=1", toolArgs),
       .program = kStrace},
      {.name = "RenameFails",
       .what = "the rename fails",
       .status = 1,
       .check = errorSays("cannot replace cursor.hta: Input/output error"),
       .args = withFault("rename,renameat,renameat2:error=EIO", toolArgs),
       .program = kStrace},
      {.name = "FolderSyncFailsAfterTheRename",
       .what = "the folder's sync fails after the rename",
       .status = 4,
       .check = errorSays("(cursor.hta holds the new entry but may not survive a power cut)"),
       .args = withFault("fsync:error=EIO:when=2", toolArgs),
       .program = kStrace},
      {.name = "FolderItsOwnerMayWriteButNotList",
       .what = "a folder its owner may write but not list",
       .status = 1,
       .prepare =
           [](Fixture& fixture) {
             // Page and folder go to nobody, who runs the tool here. Mode 0300 then gives the
             // owner write and search on the folder but not read, so names can be reached but the
             // folder cannot be opened for listing.
             ASSERT_EQ(chown(fixture.page().c_str(), kNobody, kNogroup), 0);
             ASSERT_EQ(chown(fixture.folder.path().c_str(), kNobody, kNogroup), 0);
             chmod(fixture.folder.path().c_str(), 0300);
           },
       .check =
           [](const Fixture& fixture, const ToolRun& run) {
             // The folder goes back to 0700 before the expectation, so the rest of the test and
             // the folder's removal meet a normal folder.
             chmod(fixture.folder.path().c_str(), 0700);
             // All of standard error is compared, so this message, with its leading newline, must
             // be the only output.
             EXPECT_EQ(run.err, "\naddcursor: cannot open the folder " +
                                    fixture.folder.path().string() + ": Permission denied\n");
           },
       .asNobody = true},
      {.name = "OwnerAndGroupThatCannotBeKept",
       .what = "a new page that cannot keep the page's owner and group is not put in its place",
       .status = 1,
       .prepare =
           [](Fixture& fixture) {
             // Writable for nobody through the ACL; owned by root and group adm (4).
             chmod(fixture.folder.path().c_str(), 0777);
             // nobody reaches the page only through the ACL entry set below, yet cannot give a new
             // file the owner 0 and group 4, so the run must stop with status 1 and leave the old
             // page.
             ASSERT_EQ(chown(fixture.page().c_str(), 0, 4), 0);
             chmod(fixture.page().c_str(), 0660);
             const std::string command = "setfacl -m u:nobody:rw " + fixture.page().string();
             shell(command);
           },
       .check = errorSays("cannot give the new page the owner and group of cursor.hta (0:4)"),
       .asNobody = true},
      {.name = "PageWithAnAcl",
       .what = "a page with an ACL keeps it",
       .status = 0,
       .prepare =
           [](Fixture& fixture) {
             // Mode 0600 leaves the group bits empty; adding a named-user entry makes setfacl set
             // the mask to rw, and the mask shows in the group bits, which is why the check
             // expects 0660.
             chmod(fixture.page().c_str(), 0600);
             const std::string command = "setfacl -m u:daemon:rw " + fixture.page().string();
             shell(command);
             // The group changes after the ACL is set, so the check can tell whether the new page
             // kept the group as well as the ACL; giving a file to a group one is not in needs
             // root.
             ASSERT_EQ(chown(fixture.page().c_str(), geteuid(), kNogroup), 0);
           },
       .check =
           [](const Fixture& fixture, const ToolRun&) {
             // The page is read after the run, so these values belong to the file that now holds
             // the name cursor.hta.
             const struct stat info = statOf(fixture.page());
             EXPECT_EQ(info.st_mode & 07777, 0660u) << "the group bits show the ACL's mask";
             EXPECT_EQ(info.st_gid, kNogroup);
             // version 2; user::rw- user:daemon(1):rw- group::--- mask::rw- other::---
             const std::string expected(
                 "\x02\0\0\0"
                 "\x01\0\x06\0\xff\xff\xff\xff"
                 "\x02\0\x06\0\x01\0\0\0"
                 "\x04\0\0\0\xff\xff\xff\xff"
                 "\x10\0\x06\0\xff\xff\xff\xff"
                 "\x20\0\0\0\xff\xff\xff\xff",
                 44);
             // The raw access-ACL attribute is compared whole, byte for byte, against the expected
             // value.
             EXPECT_EQ(attribute(fixture.page(), "system.posix_acl_access"), expected);
           },
       .needsRoot = true,
       .needsExtendedAttributes = true},
      {.name = "PageWithAUserAttribute",
       .what = "a page with a user attribute keeps it",
       .status = 0,
       .prepare =
           [](Fixture& fixture) {
             // The new page is a different file, so it has this attribute only if the tool copies
             // it across.
             ASSERT_EQ(setxattr(fixture.page().c_str(), "user.origin", "my gallery", 10, 0), 0);
           },
       .check =
           [](const Fixture& fixture, const ToolRun&) {
             EXPECT_EQ(attribute(fixture.page(), "user.origin"), std::string("my gallery"));
           },
       .needsExtendedAttributes = true},
      {.name = "PageWithTwoNames",
       .what = "a page with two names: the other keeps the old page, and the run says so",
       .status = 0,
       .prepare =
           [](Fixture& fixture) {
             // A second hard link to the same file. Replacing cursor.hta by a new file leaves
             // also.hta pointing at the old bytes.
             std::filesystem::create_hard_link(fixture.page(), fixture.folder / "also.hta");
           },
       .check =
           [](const Fixture& fixture, const ToolRun& run) {
             EXPECT_EQ(readFile(fixture.folder / "also.hta"), oldPage());
             EXPECT_NE(run.err.find("addcursor: warning: cursor.hta has 2 names; only this one "
                                    "holds the new entry, the others keep the old page"),
                       std::string::npos)
                 << run.err;
           }},
      {.name = "UsersFileLikeAScratchFile",
       .what = "a user's file that starts like a scratch file survives the sweep",
       .status = 0,
       .prepare =
           [](Fixture& fixture) {
             // Two names that start with the scratch prefix. Only the one with exactly 12
             // characters after the prefix has the shape of a leftover scratch file, and only it
             // may be swept away.
             writeFile(fixture.folder / (kScratchPrefix + "notes.txt"), "mine");
             writeFile(fixture.folder / (kScratchPrefix + "012345678900"), "left by a killed run");
           },
       .check =
           [](const Fixture& fixture, const ToolRun&) {
             std::set<std::string> names = listFolder(fixture.folder.path());
             names.erase("cursor.hta~");  // a backup, where the run keeps one
             // Besides the page and any backup, only the user's notes.txt may remain; the
             // leftover-shaped file must be gone.
             EXPECT_EQ(names, (std::set<std::string>{"cursor.hta", kScratchPrefix + "notes.txt"}));
           }},
  };
}

// Each case is run as a run of one entry, as one that keeps a backup, and
// as one of a list: a backup there before the run is the old page once the
// page changed, and else as it was; a list's entries are in the page all,
// or none.
struct Variant {
  const char* name;
  std::vector<std::string> options;  // before the fields; a list's instead of them
  // Makes the test plant a backup before the run and then check which bytes the backup holds.
  bool keepsBackup = false;
  // Takes the entries from listFile() instead of plainArgs(), and makes the expected insert the
  // list's three entries.
  bool fromList = false;
};

// Where the run as nobody may read a list too.
const std::filesystem::path& listFile() {
  // The folder and file are made once per process and shared by every WithFrom situation; mode
  // 0755 lets nobody enter the folder to reach the list.
  static const TempDir lists;
  static const std::filesystem::path file = [] {
    chmod(lists.path().c_str(), 0755);
    writeFile(lists / "list.tsv", plainList({"One", "Two", "Three"}).text);
    return lists / "list.tsv";
  }();
  return file;
}

// Looks a variant up by the name stored in a Situation. An unknown name falls back to OneEntry
// instead of failing.
const Variant& variantNamed(const std::string& name) {
  static const Variant variants[] = {{"OneEntry", {}},
                                     {"WithBackup", {"--backup"}, true},
                                     {"WithFrom", {"--from", listFile().string()}, false, true}};
  for (const Variant& variant : variants) {
    if (variant.name == name) return variant;
  }
  return variants[0];
}

// A list run takes its entries from --from alone, so the fields are appended only when the variant
// is not fromList. For example, WithBackup gives --backup followed by plainArgs().
std::vector<std::string> toolArgsOf(const Variant& variant) {
  std::vector<std::string> args = variant.options;
  if (!variant.fromList) {
    const std::vector<std::string> fields = plainArgs();
    args.insert(args.end(), fields.begin(), fields.end());
  }
  return args;
}

// The page expected after a successful run: every marker of oldPage replaced by the list's
// inserted text, or by the single entry.
std::string newPageOf(const Variant& variant) {
  return withEveryMarkerReplaced(oldPage(), variant.fromList
                                                ? plainList({"One", "Two", "Three"}).inserted
                                                : entryFor(plainArgs()));
}

// One test parameter. The variant is kept by name and looked up again with variantNamed inside the
// test.
struct Situation {
  // GoogleTest calls this to describe the parameter in its output, for example "WithBackup: the
  // rename fails".
  friend void PrintTo(const Situation& situation, std::ostream* out) {
    *out << situation.variant << ": " << situation.test.what;
  }

  std::string variant;
  Case test;
};

// Every case crossed with every variant, so three situations per case; each variant's cases are
// built with that variant's page size and arguments.
std::vector<Situation> situations() {
  std::vector<Situation> all;
  for (const char* name : {"OneEntry", "WithBackup", "WithFrom"}) {
    const Variant& variant = variantNamed(name);
    for (Case& test : cases(newPageOf(variant).size(), toolArgsOf(variant))) {
      all.push_back({name, std::move(test)});
    }
  }
  return all;
}

// Why the case cannot run here, or nothing when it can.
std::optional<std::string> whyNot(const Case& test) {
  if (test.needsExtendedAttributes && !kCopiesExtendedAttributes) {
    return "the plain POSIX build copies no ACL or xattr";
  }
  if (test.needsRoot && !isRoot()) return "needs root to give the page away";
  // For a nobody case the answer is whyNoOtherUser's alone, which is nothing when running as root.
  if (test.asNobody) return whyNoOtherUser();
  if (test.program == kStrace) return whyNoStrace();
  return std::nullopt;
}

class RunStatus : public ::testing::TestWithParam<Situation> {};

// Sets up the page, runs the tool, and checks that status and page agree: 0 or 4 means the new
// page, any other status the old page byte for byte. It then checks that no scratch file remains
// and that any backup matches.
TEST_P(RunStatus, TheStatusSaysWhetherThePageChanged) {
  const Case& test = GetParam().test;
  const Variant& variant = variantNamed(GetParam().variant);
  if (const auto why = whyNot(test)) GTEST_SKIP() << *why;
  const std::string newPage = newPageOf(variant);
  Fixture fixture;
  // The page is written before prepare, so prepare can change its owner, mode, links or
  // attributes.
  writeFile(fixture.page(), oldPage());
  if (test.prepare) test.prepare(fixture);
  // A failed ASSERT inside prepare only returns from the lambda, so HasFatalFailure stops the test
  // here before the tool runs on a half-prepared folder.
  if (HasFatalFailure()) return;
  const auto backup = fixture.folder / "cursor.hta~";
  if (variant.keepsBackup) {
    // A backup an earlier run of the same user made (its own, or as root,
    // the old page with the page's owner), which this run may replace.
    writeFile(backup, "previous backup");
    // The page is read after prepare, so the backup follows any owner or group prepare gave the
    // page: nobody's for a nobody case, else the page's owner, with the page's group.
    const struct stat page = statOf(fixture.page());
    ASSERT_EQ(chown(backup.c_str(), test.asNobody ? kNobody : page.st_uid, page.st_gid), 0);
  }
  // Left empty unless the case runs as nobody; it must outlive runTool, because it owns the folder
  // that holds the program copy.
  std::optional<AnotherUser> nobody;
  RunOptions options;
  options.program = test.program;
  options.inChild = test.inChild;
  // This replaces the options wholesale, program included. nobody's options run test.inChild first
  // as root and then leave root, so the settings made above matter only for runs as root.
  if (test.asNobody) options = nobody.emplace().options(test.inChild);
  // Set after the possible replacement, so nobody runs keep it too.
  options.outputReaderGone = test.outputReaderGone;
  const ToolRun run =
      runTool(fixture.folder.path(), test.args.empty() ? toolArgsOf(variant) : test.args, options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, test.status) << run.err;
  // Status 4 counts as changed: the entry is in the page, and only the folder's sync failed.
  const bool changed = run.exitStatus == 0 || run.exitStatus == 4;
  const std::string page = readFile(fixture.page());
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints the status and the size instead of two
  // 500-line pages.
  EXPECT_TRUE(page == (changed ? newPage : oldPage()))
      << "status " << run.exitStatus << " with a page of " << page.size() << " bytes";
  if (test.check) test.check(fixture, run);
  // Any name made of the prefix plus exactly 12 characters counts as a scratch file left behind,
  // whatever the status; the user's notes.txt file has a different length and is not counted.
  for (const std::string& name : listFolder(fixture.folder.path())) {
    EXPECT_FALSE(name.starts_with(kScratchPrefix) && name.size() == kScratchPrefix.size() + 12)
        << "a scratch file was left: " << name;
  }
  const std::string kept = readIfThere(backup);
  // With --backup, a changed page means the backup must now hold the old page, and an unchanged
  // page means the planted backup is untouched. Without --backup nothing is required of it.
  EXPECT_TRUE(!variant.keepsBackup || kept == (changed ? oldPage() : "previous backup"))
      << "status " << run.exitStatus << ", and the backup holds "
      << (kept == oldPage()           ? "the old page"
          : kept == "previous backup" ? "the backup from before the run"
                                      : std::to_string(kept.size()) + " other bytes");
}

// Names come out as Situations/RunStatus.TheStatusSaysWhetherThePageChanged/WithFrom_RenameFails
// and the like.
INSTANTIATE_TEST_SUITE_P(Situations, RunStatus, ::testing::ValuesIn(situations()),
                         [](const ::testing::TestParamInfo<Situation>& info) {
                           return info.param.variant + "_" + info.param.test.name;
                         });

}  // namespace

// Windows file semantics: other programs holding the page, read-only
// pages, concurrent runs through the named lock, options given in Unicode
// and backups by ReplaceFileW.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/entry_lists.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/platform.h"
#include "support/replacement_content.h"
#include "support/run_tool.h"

namespace {

class Windows : public PageFolder {};

HANDLE openShared(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// A reader that shares everything does not keep the run from holding the
// page; it goes on reading the old page while the new one takes its name.
TEST_F(Windows, AReaderThatSharesEverythingKeepsReadingTheOldPage) {
  writeFile(page(), "<!--new-->\r\n");
  HANDLE reader = openShared(page());
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const ToolRun result = runTool(folder.path(), plainArgs());
  char bytes[64];
  DWORD got = 0;
  const BOOL read = ReadFile(reader, bytes, sizeof bytes, &got, nullptr);
  CloseHandle(reader);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(page()), entryFor(plainArgs()) + "\r\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(bytes, got), "<!--new-->\r\n");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(Windows, APageHeldWithoutDeleteSharingFailsCleanly) {
  writeFile(page(), "<!--new-->\r\n");
  HANDLE holder = CreateFileW(page().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const ToolRun result = runTool(folder.path(), plainArgs());
  CloseHandle(holder);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("addcursor: cannot open cursor.hta: "), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("(another program holds the page open; close it and try again)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(page()), "<!--new-->\r\n");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

// A program that holds the page for a moment in a way that keeps the run
// from holding it (reading without sharing deletion, or appending as
// cmd's ">>" does) is waited for, and what it wrote is in the page the run
// leaves.
TEST_F(Windows, AProgramHoldingThePageForAMomentIsWaitedFor) {
  struct Holder {
    const char* what;
    DWORD access;
    DWORD sharing;
    std::string written;
  };
  const Holder holders[] = {
      {"reading without sharing deletion", GENERIC_READ, FILE_SHARE_READ, ""},
      {"appending as cmd's >> does", FILE_APPEND_DATA | SYNCHRONIZE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, "<p>appended</p>\r\n"},
  };
  const std::string oldPage = "<ul>\r\n<!--new-->\r\n</ul>\r\n";
  for (const Holder& test : holders) {
    SCOPED_TRACE(test.what);
    TempDir where;
    writeFile(where / "cursor.hta", oldPage);
    HANDLE holder = CreateFileW((where / "cursor.hta").c_str(), test.access, test.sharing, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ToolProcess run(where.path(), plainArgs());
    Sleep(300);
    DWORD written = 0;
    const BOOL wrote = test.written.empty() ||
                       WriteFile(holder, test.written.data(),
                                 static_cast<DWORD>(test.written.size()), &written, nullptr);
    Sleep(200);
    CloseHandle(holder);
    const ToolRun result = run.wait();
    ASSERT_TRUE(wrote);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(where / "cursor.hta"),
              withEveryMarkerReplaced(oldPage + test.written, entryFor(plainArgs())));
  }
}

TEST_F(Windows, AReadOnlyPageIsRefused) {
  writeFile(page(), "<!--new-->");
  SetFileAttributesW(page().c_str(), FILE_ATTRIBUTE_READONLY);
  const ToolRun result = runTool(folder.path(), plainArgs());
  SetFileAttributesW(page().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, console("\naddcursor: cannot replace cursor.hta: the page is read-only\n"));
  EXPECT_EQ(readFile(page()), "<!--new-->");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(Windows, APageThatIsAFolderIsRefusedWithoutRetrying) {
  std::filesystem::create_directory(page());
  const ToolRun result = runTool(folder.path(), plainArgs());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, console("\naddcursor: cannot open cursor.hta: it is not a regular file\n"));
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

// A file of that form that another process holds, as a live run holds its
// scratch file, is not taken; neither is one with a second name, nor a
// user's file with the prefix.
TEST_F(Windows, TheSweepRemovesOnlyScratchFilesOfEndedRuns) {
  writeFile(page(), "<!--new-->");
  const std::string prefix = ".cursor.hta.addcursor-";
  writeFile(folder / (prefix + "012345678900"), "left by a killed run");
  writeFile(folder / (prefix + "notes.txt"), "mine");
  // The form exactly, but a second name of a user's file.
  const std::string secondName = prefix + "a1b2c3d4e53e";
  writeFile(folder / "kept.txt", "mine");
  ASSERT_TRUE(
      CreateHardLinkW((folder / secondName).c_str(), (folder / "kept.txt").c_str(), nullptr));
  const auto live = folder / (prefix + "00000000ca45");
  HANDLE held = CreateFileW(live.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ToolRun result = runTool(folder.path(), plainArgs());
  CloseHandle(held);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(page()), entryFor(plainArgs()));
  EXPECT_EQ(listFolder(folder.path()),
            (std::set<std::string>{"cursor.hta", prefix + "notes.txt", prefix + "00000000ca45",
                                   secondName, "kept.txt"}));
}

// The status says whether the page changed: 0 exactly when it holds the
// new entry.
TEST_F(Windows, TheStatusSaysWhetherThePageChanged) {
  struct Case {
    const char* what;
    int status;
    bool outputReaderGone;
    bool secondName;
  };
  const Case cases[] = {
      {"standard output is a pipe whose reader has gone", 1, true, false},
      {"a page with two names: the other keeps the old page", 0, false, true},
  };
  const std::string oldPage = "<ul>\r\n<!--new-->\r\n</ul>\r\n";
  const std::string newPage = "<ul>\r\n" + entryFor(plainArgs()) + "\r\n</ul>\r\n";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TempDir where;
    writeFile(where / "cursor.hta", oldPage);
    if (test.secondName) {
      ASSERT_TRUE(
          CreateHardLinkW((where / "also.hta").c_str(), (where / "cursor.hta").c_str(), nullptr));
    }
    RunOptions options;
    options.outputReaderGone = test.outputReaderGone;
    const ToolRun run = runTool(where.path(), plainArgs(), options);
    EXPECT_EQ(run.exitStatus, test.status) << run.err;
    EXPECT_EQ(readFile(where / "cursor.hta"), run.exitStatus == 0 ? newPage : oldPage);
    if (test.secondName) {
      EXPECT_EQ(readFile(where / "also.hta"), oldPage);
      EXPECT_NE(run.err.find("addcursor: warning: cursor.hta has 2 names;"), std::string::npos)
          << run.err;
    }
  }
}

// Other programs that wait for the page as real ones do, each trying
// again what the system refuses it for the moment, and starting to try
// while a run works on the page. Whenever the run lets the page go, they
// act; whatever they did must still be there when both have ended.
TEST_F(Windows, WhatAProgramWaitingForThePageDoesIsNeverUndone) {
  const std::string oldPage = bigPage(16u << 20);
  const std::string newPage = withEveryMarkerReplaced(oldPage, entryFor(plainArgs()));
  const std::string appended = "<p>appended by another program</p>\r\n";
  const std::string saved = "<ul>\r\n<!--new-->\r\n<li>saved by an editor</li>\r\n</ul>\r\n";
  const auto isReadOnly = [](const std::filesystem::path& page) {
    const DWORD attributes = GetFileAttributesW(page.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  };
  struct Program {
    const char* mode;
    std::string text;
    // Whether the page shows what the program did, after a run that ended
    // with this status.
    std::function<bool(const std::filesystem::path&, int)> kept;
  };
  const Program programs[] = {
      {"append", appended,
       [&](const auto& page, int status) {
         return status == 0 && readIfThere(page) == newPage + appended;
       }},
      // An editor's save that came between the run's two renames is kept,
      // and the run adds its entry to it.
      {"save", saved,
       [&](const auto& page, int status) {
         const std::string now = readIfThere(page);
         return status == 0 &&
                (now == saved || now == withEveryMarkerReplaced(saved, entryFor(plainArgs())));
       }},
      {"delete", "",
       [](const auto& page, int status) { return status == 0 && !std::filesystem::exists(page); }},
      // Made read-only while the run works, the page is not replaced.
      {"read-only", "",
       [&](const auto& page, int status) {
         return isReadOnly(page) && readIfThere(page) == (status == 0 ? newPage : oldPage);
       }},
  };
  constexpr int kAttempts = 6;
  for (const Program& program : programs) {
    SCOPED_TRACE(program.mode);
    int lost = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      TempDir where;
      writeFile(where / "cursor.hta", oldPage);
      RunOptions other;
      other.program = WAITING_PROGRAM_EXE;
      ToolProcess waiting(where.path(), {program.mode, program.text}, other);
      const ToolRun run = runTool(where.path(), plainArgs());
      const ToolRun acted = waiting.wait();
      ASSERT_EQ(acted.exitStatus, 0) << "the other program never got to act";
      if (!program.kept(where / "cursor.hta", run.exitStatus)) {
        ++lost;
        std::printf("%s, attempt %d: status %d\n%s", program.mode, attempt, run.exitStatus,
                    run.err.c_str());
      }
      SetFileAttributesW((where / "cursor.hta").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::printf("%s: lost %d of %d\n", program.mode, lost, kAttempts);
    EXPECT_EQ(lost, 0);
  }
}

// A program that appends a line at a time, opening the page without
// sharing and closing it after each line, beside runs one after another:
// every line and every entry of a run that succeeded is in the page.
TEST_F(Windows, LinesAppendedInALoopBesideRunsAreAllKept) {
  writeFile(page(), "<ul>\r\n<!--new-->\r\n</ul>\r\n");
  RunOptions other;
  other.program = WAITING_PROGRAM_EXE;
  ToolProcess appending(folder.path(), {"append-lines"}, other);
  std::vector<std::string> added;
  for (int run = 0; run < 12; ++run) {
    const std::vector<std::string> args = plainArgs("Entry" + std::to_string(run));
    const ToolRun result = runTool(folder.path(), args);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Without its closing marker, which the next run's entry takes.
    const std::string entry = entryFor(args);
    if (result.exitStatus == 0) added.push_back(entry.substr(0, entry.size() - kMarkerText.size()));
  }
  writeFile(folder / "stop", "");
  const ToolRun appended = appending.wait();
  ASSERT_EQ(appended.exitStatus, 0);
  const int lines = std::stoi(appended.out);
  const std::string now = readFile(page());
  std::size_t at = 0;
  int missing = 0;
  for (int line = 0; line < lines; ++line) {
    const std::size_t found = now.find("line " + std::to_string(line) + "\r\n", at);
    if (found == std::string::npos) {
      ++missing;
    } else {
      at = found;
    }
  }
  for (const std::string& entry : added) {
    EXPECT_EQ(countOccurrences(now, entry), 1u) << entry;
  }
  EXPECT_EQ(missing, 0) << "of " << lines << " lines appended";
}

// The name that a run moves the old page aside to, and a scratch file's,
// for target.txt and the library's own tag: the held form, with '~'
// before the digits, and the fresh one, with '-'.
const char kMovedAside[] = ".target.txt.replace~a1b2c3d4e53e";
const char kLeftScratch[] = ".target.txt.replace-012345678900";

// What a run leaves when it ends between its two renames (killed, or by a
// power cut), or right after them: the next replacement, under the lock,
// puts an old page that no page has replaced back before anything else,
// and keeps one that a page has replaced, naming it.
TEST(WindowsHandOver, AnOldPageMovedAsideIsPutBackOnlyWhereNoPageTookItsPlace) {
  struct Case {
    const char* what;
    bool newPageAtTheName;  // the run that died had renamed its new page in
    std::string read;       // what the next replacement reads
    std::set<std::string> after;
  };
  const Case cases[] = {
      {"died between the renames", false, "old page", {"target.txt"}},
      {"died after the renames", true, "page of the run that died", {"target.txt", kMovedAside}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TempDir folder;
    const auto page = folder / "target.txt";
    writeFile(folder / kMovedAside, "old page");
    writeFile(folder / kLeftScratch, "page of the run that died");
    if (test.newPageAtTheName) {
      ASSERT_TRUE(MoveFileExW((folder / kLeftScratch).c_str(), page.c_str(), 0));
    }
    ReplaceExpected<Replacement> replacement = Replacement::open(page.string(), {});
    ASSERT_TRUE(replacement.ok());
    EXPECT_EQ(readAll(*replacement), test.read);
    ASSERT_TRUE(replacement->write("new page").ok());
    const Committed done = std::move(*replacement).commit();
    EXPECT_TRUE(done.status.ok());
    EXPECT_EQ(readFile(page), "new page");
    EXPECT_EQ(listFolder(folder.path()), test.after);
    if (test.newPageAtTheName) {
      ASSERT_EQ(done.notices.size(), 1u);
      EXPECT_EQ(done.notices[0].kind, ReplaceNotice::Kind::heldFileKept);
      EXPECT_NE(done.notices[0].file.find(kMovedAside), std::string::npos) << done.notices[0].file;
      EXPECT_EQ(readFile(folder / kMovedAside), "old page");
    }
  }
}

TEST_F(Windows, AWindowsPathInTheCommandReachesLaunchIntact) {
  writeFile(page(), "<!--new-->");
  auto args = plainArgs();
  args[2] = "C:\\Cursors\\arrow.cur";
  ASSERT_EQ(runTool(folder.path(), args).exitStatus, 0);
  EXPECT_NE(readFile(page()).find("launch('setcursor.cmd C:\\\\Cursors\\\\arrow.cur 1')"),
            std::string::npos);
}

// A path named in UTF-8, as the tool takes it, whatever the ANSI code page.
std::filesystem::path utf8Path(const std::string& name) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// Every option's value travels as the user typed it, beyond any code page:
// a folder and a list named in Japanese, a list that names its cursors so.
TEST_F(Windows, OptionsTakeTheirValuesAsUnicode) {
  const std::string garden = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\xBA\xAD";
  const std::string list = "\xE4\xB8\x80\xE8\xA6\xA7.tsv";
  const std::string page = "<ul>\r\n<!--new-->\r\n</ul>\r\n";
  const std::vector<std::string> arrow = {
      "\xE7\x9F\xA2\xE5\x8D\xB0", "1", "C:\\\xE7\x9F\xA2.cur", "32", "\xE5\xA4\xA7", "img/y.svg"};
  const std::vector<std::string> hand = plainArgs("Hand");
  std::filesystem::create_directory(folder.path() / utf8Path(garden));
  writeFile(folder.path() / utf8Path(garden) / "cursor.hta", page);
  writeFile(folder.path() / utf8Path(list), tabSeparated({arrow, hand}, "\r\n"));
  // The page that single runs of the two entries leave.
  const TempDir single;
  writeFile(single / "cursor.hta", page);
  ASSERT_EQ(runTool(single.path(), arrow).exitStatus, 0);
  ASSERT_EQ(runTool(single.path(), hand).exitStatus, 0);

  const ToolRun dry = runTool(folder.path(), {"-n", "-C", garden, "--from", list});
  EXPECT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_TRUE(dry.out.ends_with(console("dry run: " + garden + "/cursor.hta was not changed\n")))
      << dry.out;
  const ToolRun run = runTool(folder.path(), {"--directory=" + garden, "--from=" + list});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::string added = readFile(folder.path() / utf8Path(garden) / "cursor.hta");
  EXPECT_EQ(added, readFile(single / "cursor.hta"));
  EXPECT_NE(added.find(">&#x77E2;&#x5370;</a>"), std::string::npos) << added;
  EXPECT_EQ(listFolder(folder.path() / utf8Path(garden)), std::set<std::string>{"cursor.hta"});

  const ToolRun missing = runTool(folder.path(), {"-C", garden + "\\" + garden, "--from", list});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.err.starts_with(
      console("addcursor: cannot enter the folder " + garden + "\\" + garden + ": ")))
      << missing.err;
}

// ReplaceFileW keeps the old page as its backup file.
TEST_F(Windows, ABackupIsTheOldPage) {
  writeFile(page(), "<!--new-->\r\n");
  std::vector<std::string> args = plainArgs();
  args.insert(args.begin(), "-b");
  const ToolRun run = runTool(folder.path(), args);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(page()), entryFor(plainArgs()) + "\r\n");
  EXPECT_EQ(readIfThere(folder / "cursor.hta~"), "<!--new-->\r\n");
  EXPECT_EQ(listFolder(folder.path()), (std::set<std::string>{"cursor.hta", "cursor.hta~"}));
}

}  // namespace

namespace {

// The test command runs this suite once in the default Western code page
// and once in a Japanese one; this proves the run got the one it asked for,
// so the text cases really ran under both.
TEST(WindowsCodePage, IsTheOneTheTestCommandAskedFor) {
  const char* expected = std::getenv("ADDCURSOR_EXPECT_ACP");
  if (expected == nullptr) {
    GTEST_SKIP() << "ADDCURSOR_EXPECT_ACP is not set";
  }
  EXPECT_EQ(std::to_string(GetACP()), expected);
}

}  // namespace

namespace {

std::wstring toolPath() {
  std::string path = ADDCURSOR_EXE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return std::wstring(path.begin(), path.end());
}

// Runs the tool with this exact command line, program name included, as a
// caller such as cmd.exe writes it, with these standard handles, and
// returns its exit status.
DWORD runWithHandles(const TempDir& folder, std::wstring commandLine, HANDLE output, HANDLE error) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION info{};
  const std::wstring exe = toolPath();
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.path().wstring().c_str(), &startup, &info)) {
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 0xFFFFFFFF;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return status;
}

// The same, with standard output and error thrown away.
DWORD runCommandLine(const TempDir& folder, std::wstring commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE sink = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  const DWORD status = runWithHandles(folder, std::move(commandLine), sink, sink);
  CloseHandle(sink);
  return status;
}

// The C runtime splits the command line for main and wmain alike; reading
// it any other way would shift or merge the fields of calls that worked.
TEST(WindowsCommandLine, IsSplitAsTheCRuntimeSplitsIt) {
  const std::wstring exe = toolPath();
  const std::size_t slash = exe.rfind(L'\\');
  const std::wstring rest = L" Arrow 1 arrow.cur 32 Normal img/a.svg";
  const std::pair<std::wstring, std::vector<std::string>> cases[] = {
      // A program name quoted in part, as "%ProgramFiles%"\tool\addcursor.exe gives.
      {L"\"" + exe.substr(0, slash) + L"\"" + exe.substr(slash) + rest,
       {"Arrow", "1", "arrow.cur", "32", "Normal", "img/a.svg"}},
      {L"\"Z:\"" + exe.substr(2) + rest, {"Arrow", "1", "arrow.cur", "32", "Normal", "img/a.svg"}},
      // A doubled quote inside quotes is one literal quote.
      {L"addcursor.exe \"say \"\"hi\" 1 c d e f", {"say \"hi", "1", "c", "d", "e", "f"}},
  };
  for (const auto& [line, fields] : cases) {
    TempDir split;
    TempDir given;
    writeFile(split / "cursor.hta", "<!--new-->");
    writeFile(given / "cursor.hta", "<!--new-->");
    EXPECT_EQ(runCommandLine(split, line), 0u);
    ASSERT_EQ(runTool(given.path(), fields).exitStatus, 0);
    EXPECT_EQ(readFile(split / "cursor.hta"), readFile(given / "cursor.hta"))
        << std::string(line.begin(), line.end());
  }
}

// A program started without a console and without a standard output or
// error (no handle at all, as a service or a scheduled task may start it)
// must still add the entry, the stream it lacks writing to the null
// device. Wine's C runtime gives such a stream no descriptor and, unlike
// Windows', will not reopen it.
TEST(WindowsStreams, AStreamStartedWithoutAHandleWritesNowhereAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool output;  // whether standard output goes to a file, not nowhere
    bool error;
  };
  const Case cases[] = {
      {"without standard output", false, true},
      {"without standard error", true, false},
      {"without either", false, false},
  };
  std::wstring commandLine = L"addcursor.exe";
  for (const std::string& field : plainArgs()) {
    commandLine += L" " + std::wstring(field.begin(), field.end());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    TempDir streams;
    writeFile(folder / "cursor.hta", "<!--new-->");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto stream = [&](const char* name, bool given) {
      return given ? CreateFileW((streams / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_NEW, 0, nullptr)
                   : INVALID_HANDLE_VALUE;
    };
    const HANDLE output = stream("out.txt", c.output);
    const HANDLE error = stream("err.txt", c.error);
    ASSERT_TRUE((output != INVALID_HANDLE_VALUE) == c.output);
    ASSERT_TRUE((error != INVALID_HANDLE_VALUE) == c.error);
    const DWORD status = runWithHandles(folder, commandLine, output, error);
    for (const HANDLE handle : {output, error}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(readFile(folder / "cursor.hta"), entryFor(plainArgs()));
    if (c.output) {
      EXPECT_TRUE(readFile(streams / "out.txt").starts_with("cur name:Arrow\r\n"));
    }
    if (c.error) {
      EXPECT_EQ(readFile(streams / "err.txt"), "");
    }
  }
}

}  // namespace

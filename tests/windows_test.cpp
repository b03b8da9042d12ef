// Windows file semantics: other programs holding the page, read-only
// pages, concurrent runs through the named lock, options given in Unicode
// and backups by ReplaceFileW.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "support/entry_lists.h"
#include "support/entry_reference.h"
#include "support/files.h"
#include "support/gallery_pages.h"
#include "support/platform.h"
#include "support/run_tool.h"

namespace {

class Windows : public PageFolder {};

HANDLE openShared(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// Whether this system can rename a file over one that others hold open,
// told from what the system is rather than by trying it: Windows 10 1607
// (build 14393) and later can, on NTFS; Wine cannot.
bool systemRenamesOverOpenFiles(const std::filesystem::path& folder) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    return false;
  }
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto getVersion = reinterpret_cast<GetVersion>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (getVersion == nullptr || getVersion(&version) != 0 || version.dwMajorVersion < 10 ||
      (version.dwMajorVersion == 10 && version.dwBuildNumber < 14393)) {
    return false;
  }
  wchar_t fileSystem[MAX_PATH + 1] = {};
  return GetVolumeInformationW(folder.root_path().c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                               fileSystem, MAX_PATH + 1) &&
         std::wstring_view(fileSystem) == L"NTFS";
}

TEST_F(Windows, APageThatAnotherProgramReadsWithFullSharingIsReplacedOrLeftWhole) {
  const bool posixRename = systemRenamesOverOpenFiles(folder.path());
  writeFile(page(), "<!--new-->\r\n");
  HANDLE reader = openShared(page());
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const ToolRun result = runTool(folder.path(), plainArgs());
  CloseHandle(reader);
  if (posixRename) {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(page()), entryFor(plainArgs()) + "\r\n");
  } else {
    // Without POSIX semantics no rename can replace an open file: the run
    // must say so and leave the page whole.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot replace cursor.hta: "), std::string::npos) << result.err;
    EXPECT_EQ(readFile(page()), "<!--new-->\r\n");
  }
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
  EXPECT_NE(result.err.find("addcursor: cannot replace cursor.hta: "), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("(another program holds the page open; close it and try again)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(page()), "<!--new-->\r\n");
  EXPECT_EQ(listFolder(folder.path()), std::set<std::string>{"cursor.hta"});
}

TEST_F(Windows, APageHeldOnlyForAMomentIsReplacedAfterARetry) {
  writeFile(page(), "<!--new-->\r\n");
  HANDLE holder = CreateFileW(page().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::thread release([holder] {
    Sleep(300);
    CloseHandle(holder);
  });
  const ToolRun result = runTool(folder.path(), plainArgs());
  release.join();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(page()), entryFor(plainArgs()) + "\r\n");
}

// A program that holds the page as cmd's ">>" does (writing, sharing
// reading and writing but not deleting) keeps the rename from happening.
// What it appends before it lets go must be in the page the run leaves:
// the run looks at the page again before each new try of the rename.
TEST_F(Windows, WhatAProgramHoldingThePageAppendsBeforeLettingGoIsKept) {
  const std::string oldPage = "<ul>\r\n<!--new-->\r\n</ul>\r\n";
  const std::string appended = "<p>appended</p>\r\n";
  writeFile(page(), oldPage);
  HANDLE holder =
      CreateFileW(page().c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ToolProcess run(folder.path(), plainArgs());
  const bool started = awaitScratchFile(folder.path()).has_value();
  // Into the tries of the rename, which go on for about two seconds.
  Sleep(300);
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(holder, appended.data(), static_cast<DWORD>(appended.size()), &written, nullptr);
  Sleep(300);
  CloseHandle(holder);
  const ToolRun result = run.wait();
  ASSERT_TRUE(started) << result.err;
  ASSERT_TRUE(wrote);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(page()), withEveryMarkerReplaced(oldPage + appended, entryFor(plainArgs())));
  EXPECT_NE(result.err.find("so it was read again from the start"), std::string::npos)
      << result.err;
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

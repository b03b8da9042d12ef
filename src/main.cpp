// addcursor: inserts one cursor entry at every marker of the gallery page.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/visible_text.h"
#include "command_line.h"
#include "entry/entry.h"
#include "page/preview_page.h"
#include "page/rewrite_page.h"
#include "process/console.h"
#include "process/folder_to_enter.h"
#include "process/signals.h"
#include "process/stream_guard.h"
#include "process/streams_into_file.h"
#include "replace/interrupt_cleanup.h"
#include "run_entries.h"
#include "usage_text.h"

namespace {

// How a run ended: ok, or why not, and what it has to say besides.
struct Ending {
  Ending() = default;
  explicit Ending(Status why) : status(std::move(why)) {}

  Status status = Status::success();
  std::vector<std::string> warnings;
  // The page pass has run: its report on standard output may have left a
  // line open.
  bool afterThePass = false;
  // Standard output holds a diff, which nothing else may break into.
  bool outputIsDiff = false;
  std::FILE* tellOn = stderr;  // where the message goes; nullptr: nowhere
  std::string postscript;      // fixed lines after the message
};

// The one table from how a run ended to its exit status and what it tells
// besides the message: 0 and 4 exactly when the page holds the new entry.
// A pageChanged never ends a run: the pass reads the page again, or turns
// it into a failure once the deadline has passed.
struct Telling {
  Status::Code code;
  int exitStatus;
  const char* onOutput;  // said on standard output too, before the message
  bool ownLine;          // after the pass, the message starts a line of its own
};
constexpr Telling kTellings[] = {
    {Status::Code::ok, 0, nullptr, false},
    {Status::Code::refused, 2, nullptr, false},
    {Status::Code::notOpened, 1, "\nCould not open file", true},
    {Status::Code::failed, 1, nullptr, true},
    {Status::Code::nothingToDo, 3, nullptr, false},
    {Status::Code::notDurable, 4, nullptr, true},
};

const Telling& tellingOf(Status::Code code) {
  for (const Telling& telling : kTellings) {
    if (telling.code == code) return telling;
  }
  return kTellings[3];  // a code without a row is a failure
}

// lead starts the message on a line of its own when the report on
// standard output may have left one open. A message may name what came
// from outside (a folder's name), so its control characters are shown, not
// sent to the terminal.
void report(std::FILE* stream, std::string_view message, const char* lead = "") {
  writeText(stream, lead);
  writeText(stream, "addcursor: ");
  writeText(stream, visibleText(message));
  writeText(stream, "\n");
}

void warn(std::string_view warning, const char* lead = "") {
  report(stderr, std::string("warning: ").append(warning), lead);
}

// The one place that reports how a run ended and chooses its exit status.
int finish(const Ending& ending) {
  for (const std::string& warning : ending.warnings) warn(warning, "\n");
  const Telling& telling = tellingOf(ending.status.code());
  if (ending.status.ok()) return telling.exitStatus;
  if (telling.onOutput != nullptr && !ending.outputIsDiff) std::fputs(telling.onOutput, stdout);
  std::fflush(stdout);
  if (ending.tellOn != nullptr) {
    report(ending.tellOn, ending.status.message(),
           ending.afterThePass && telling.ownLine ? "\n" : "");
    writeText(ending.tellOn, ending.postscript);
  }
  return telling.exitStatus;
}

// Text that did not reach standard output makes the run a failure.
Ending written(bool writtenOut) {
  if (writtenOut && std::fflush(stdout) == 0 && !std::ferror(stdout)) return Ending();
  return Ending(
      Status::failure(Status::Code::failed,
                      std::string("cannot write to standard output: ") + std::strerror(errno)));
}

Ending refusedUsage(const CommandLine& commandLine) {
  Ending ending(Status::failure(Status::Code::refused, commandLine.problem));
  if (!commandLine.hint.empty()) ending.postscript = commandLine.hint + "\n";
  ending.postscript += kTryHelpText;
  return ending;
}

std::string ignoredWarning(std::size_t count) {
  return count == 1 ? "1 argument after the sixth field was ignored"
                    : std::to_string(count) + " arguments after the sixth field were ignored";
}

BackupEnvironment backupEnvironment() {
  return {environmentValue("VERSION_CONTROL"), environmentValue("SIMPLE_BACKUP_SUFFIX")};
}

RewriteSettings settingsFor(const CommandLine& commandLine) {
  RewriteSettings settings;
  settings.pagePath = commandLine.pagePath;
  settings.replacement.backup = commandLine.backup;
  settings.showDiff = commandLine.diff;
  return settings;
}

std::vector<PageEntry> pageEntries(const std::vector<EntryFields>& entries) {
  std::vector<PageEntry> composed;
  for (const EntryFields& fields : entries) {
    composed.push_back({fields.entryName, composeEntry(fields)});
  }
  return composed;
}

// The entries are checked, then the folder, before the page is opened.
Ending ready(const CommandLine& commandLine, std::vector<EntryFields>* entries) {
  Expected<std::vector<EntryFields>> toAdd = entriesToAdd(commandLine);
  if (!toAdd.ok()) return Ending(toAdd.status());
  *entries = std::move(*toAdd);
  if (commandLine.folder.empty()) return Ending();
  const Status folder = checkFolderToEnter(commandLine.folder);
  if (folder.ok()) return Ending();
  return Ending(Status::failure(folder.code(), folder.message() + "; nothing was changed"));
}

Ending added(const CommandLine& commandLine, const std::vector<EntryFields>& entries) {
  if (commandLine.ignoredArguments > 0) warn(ignoredWarning(commandLine.ignoredArguments));
  // The echo shows the name as given, before anything else happens. A diff
  // is the whole of standard output, byte for byte as the page holds it.
  if (commandLine.diff) {
    useBinaryMode(stdout);
  } else if (Ending echo = written(writeText(stdout, "cur name:" + entries[0].entryName + "\n"));
             !echo.status.ok()) {
    return echo;
  }
  const std::vector<PageEntry> toAdd = pageEntries(entries);
  const RewriteSettings settings = settingsFor(commandLine);
  RewriteResult result = commandLine.dryRun ? previewPage(toAdd, settings, stdout)
                                            : rewritePage(toAdd, settings, stdout);
  Ending ending(std::move(result.status));
  ending.warnings = std::move(result.warnings);
  ending.afterThePass = !commandLine.diff;
  ending.outputIsDiff = commandLine.diff;
  return ending;
}

Ending run(const std::vector<std::string>& arguments) {
  const CommandLine commandLine = parseCommandLine(arguments, backupEnvironment());
  // Checked before any text at all: the echo, a message, and the help too,
  // which shows the marker and would give the page a second one.
  if (const auto refusal = refusalOfStreamsInto(commandLine.pagePath)) {
    Ending refused(Status::failure(Status::Code::failed, refusal->reason));
    refused.tellOn = refusal->tellOn;
    return refused;
  }
  switch (commandLine.action) {
    case CommandLine::Action::showHelp: return written(writeText(stdout, kUsageText));
    case CommandLine::Action::showVersion: return written(writeText(stdout, kVersionText));
    case CommandLine::Action::usageError: return refusedUsage(commandLine);
    case CommandLine::Action::addEntry: break;
  }
  std::vector<EntryFields> entries;
  if (Ending notReady = ready(commandLine, &entries); !notReady.status.ok()) return notReady;
  return added(commandLine, entries);
}

// Fixed texts only: there may be no memory to build one. Once the page was
// replaced, the status says so whatever else was lost.
int outOfMemory(ReplacementProgress progress) {
  switch (progress) {
    case ReplacementProgress::untouched:
      std::fputs("\naddcursor: out of memory; the page was left as it was\n", stderr);
      return tellingOf(Status::Code::failed).exitStatus;
    case ReplacementProgress::replaced:
      std::fputs(
          "\naddcursor: out of memory after the page was replaced: it holds the new "
          "entry but may not survive a power cut\n",
          stderr);
      return tellingOf(Status::Code::notDurable).exitStatus;
    case ReplacementProgress::durable:
      std::fputs(
          "\naddcursor: warning: out of memory after the page was replaced: it holds "
          "the new entry, but some warnings may be missing\n",
          stderr);
      return tellingOf(Status::Code::ok).exitStatus;
  }
  return tellingOf(Status::Code::failed).exitStatus;
}

// Out of memory, the standard library throws. Caught here, the scratch
// file has been removed on the way out by the replacement that owns it, and
// the message is a fixed text that needs no memory to print. The pass makes
// its warnings before the page's rename and they are printed in pieces, so
// a run that has replaced the page does not end here.
template <typename Argument>
int runGuarded(int argc, Argument** argv) {
  setUpSignals();
  installInterruptHandler();
  // Without a stream on each standard number, a file of the run could take
  // one and receive the console output.
  if (!secureStandardStreams()) {
    std::fputs("addcursor: a closed standard stream cannot be given the null device\n", stderr);
    return tellingOf(Status::Code::failed).exitStatus;
  }
  try {
    return finish(run(programArguments(argc, argv)));
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    return outOfMemory(replacementProgress());
  }
}

}  // namespace

// Windows hands over the command line as UTF-16 only through wmain.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return runGuarded(argc, argv);
}
#else
int main(int argc, char** argv) {
  return runGuarded(argc, argv);
}
#endif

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
#include "entry/field_text.h"
#include "page/rewrite_page.h"
#include "process/console.h"
#include "process/signals.h"
#include "process/stream_guard.h"
#include "process/streams_into_file.h"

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
    {Status::Code::pageNotOpened, 1, "\nCould not open file", true},
    {Status::Code::failed, 1, nullptr, true},
    {Status::Code::noMarker, 3, nullptr, false},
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
  if (telling.onOutput != nullptr) std::fputs(telling.onOutput, stdout);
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

Ending run(const std::vector<std::string>& arguments) {
  const CommandLine commandLine = parseCommandLine(arguments);
  const RewriteSettings settings;
  // Checked before any text at all: the echo, a message, and the help too,
  // which shows the marker and would give the page a second one.
  if (const auto refusal = refusalOfStreamsInto(settings.pagePath)) {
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
  const EntryFields& fields = commandLine.fields;
  if (const Status text = checkFieldText(fields); !text.ok()) {
    return Ending(Status::failure(text.code(), text.message() + "; nothing was changed"));
  }
  if (commandLine.ignoredArguments > 0) warn(ignoredWarning(commandLine.ignoredArguments));
  // The echo shows the name as given, before anything else happens.
  if (Ending echo = written(writeText(stdout, "cur name:" + fields.entryName + "\n"));
      !echo.status.ok()) {
    return echo;
  }
  RewriteResult result = rewritePage(composeEntry(fields), settings, stdout);
  Ending ending(std::move(result.status));
  ending.warnings = std::move(result.warnings);
  ending.afterThePass = true;
  return ending;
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

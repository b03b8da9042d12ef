// addcursor: inserts one cursor entry at every marker of the gallery page.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/visible_text.h"
#include "command_line.h"
#include "entry/entry.h"
#include "entry/field_text.h"
#include "page/page_replacement.h"
#include "page/rewrite_page.h"
#include "process/console.h"
#include "process/signals.h"
#include "process/standard_streams.h"

namespace {

// lead starts the message on a line of its own when the report on
// standard output may have left one open. A message may name what came
// from outside (a folder's name), so its control characters are shown, not
// sent to the terminal. Should memory run out here, main's out-of-memory
// path still reports how far the replacement got.
void report(std::string_view message, const char* lead = "") {
  writeText(stderr, lead);
  writeText(stderr, "addcursor: ");
  writeText(stderr, visibleText(message));
  writeText(stderr, "\n");
}

// Text that did not reach standard output makes the run a failure.
int outputWritten(bool written, int status) {
  if (written && std::fflush(stdout) == 0 && !std::ferror(stdout)) {
    return status;
  }
  report(std::string("cannot write to standard output: ") + std::strerror(errno));
  return 1;
}

// The one place that reports failures and chooses the exit status.
int finish(const RewriteResult& result) {
  for (const std::string& warning : result.warnings) {
    writeText(stderr, "\naddcursor: warning: ");
    writeText(stderr, visibleText(warning));
    writeText(stderr, "\n");
  }
  switch (result.outcome) {
    case RewriteResult::Outcome::rewritten: return 0;
    case RewriteResult::Outcome::notDurable: report(result.message, "\n"); return 4;
    case RewriteResult::Outcome::pageNotOpened:
      std::fputs("\nCould not open file", stdout);
      std::fflush(stdout);
      report(result.message, "\n");
      return 1;
    case RewriteResult::Outcome::failed:
      std::fflush(stdout);
      report(result.message, "\n");
      return 1;
    case RewriteResult::Outcome::noMarker:
      std::fflush(stdout);
      report(result.message);
      return 3;
  }
  return 1;
}

std::string intoPageMessage(const StreamTargets& streams, const std::string& page) {
  const auto name = [](bool output) { return std::string(output ? "output" : "error"); };
  if (streams.output == StreamTarget::theFile || streams.error == StreamTarget::theFile) {
    return "addcursor: standard " + name(streams.output == StreamTarget::theFile) + " goes into " +
           page + " itself; nothing was changed\n";
  }
  return "addcursor: cannot tell whether standard " +
         name(streams.output == StreamTarget::unknown) + " goes into " + page +
         ": the system would not say which file it writes to, or which file the page is; "
         "nothing was changed\n";
}

// Anything written into the page would change it, so a run whose output
// goes there says so on the other stream and touches nothing. A stream
// that may be the page is treated as the page: the message goes only to a
// stream known to be elsewhere, or nowhere.
bool writesIntoPage(const std::string& pagePath) {
  const StreamTargets streams = streamsWritingInto(pagePath);
  if (streams.output == StreamTarget::elsewhere && streams.error == StreamTarget::elsewhere) {
    return false;
  }
  const std::string message = intoPageMessage(streams, pagePath);
  if (streams.error == StreamTarget::elsewhere) {
    writeText(stderr, message);
  } else if (streams.output == StreamTarget::elsewhere) {
    writeText(stdout, message);
  }
  return true;
}

int refuseUsage(const CommandLine& commandLine) {
  std::string message = "addcursor: " + commandLine.problem + "\n";
  if (!commandLine.hint.empty()) message += commandLine.hint + "\n";
  writeText(stderr, message + std::string(kTryHelpText));
  return 2;
}

std::string ignoredWarning(std::size_t count) {
  return count == 1 ? "warning: 1 argument after the sixth field was ignored"
                    : "warning: " + std::to_string(count) +
                          " arguments after the sixth field were ignored";
}

int run(const std::vector<std::string>& arguments) {
  const CommandLine commandLine = parseCommandLine(arguments);
  const RewriteSettings settings;
  // Checked before any text at all: the echo, a message, and the help too,
  // which shows the marker and would give the page a second one.
  if (writesIntoPage(settings.pagePath)) return 1;
  switch (commandLine.action) {
    case CommandLine::Action::showHelp: return outputWritten(writeText(stdout, kUsageText), 0);
    case CommandLine::Action::showVersion: return outputWritten(writeText(stdout, kVersionText), 0);
    case CommandLine::Action::usageError:
    case CommandLine::Action::addEntry: break;
  }
  if (commandLine.action == CommandLine::Action::usageError) return refuseUsage(commandLine);

  const EntryFields& fields = commandLine.fields;
  if (const Status text = checkFieldText(fields); !text.ok()) {
    report(text.message() + "; nothing was changed");
    return 2;
  }
  if (commandLine.ignoredArguments > 0) report(ignoredWarning(commandLine.ignoredArguments));
  // The echo shows the name as given, before anything else happens.
  if (outputWritten(writeText(stdout, "cur name:" + fields.entryName + "\n"), 0) != 0) {
    return 1;
  }
  const std::string entry = composeEntry(fields);
  return finish(rewritePage(entry, settings, stdout));
}

// Fixed texts only: there may be no memory to build one. Once the page was
// replaced, the status says so whatever else was lost.
int outOfMemory(ReplacementProgress progress) {
  switch (progress) {
    case ReplacementProgress::untouched:
      std::fputs("\naddcursor: out of memory; the page was left as it was\n", stderr);
      return 1;
    case ReplacementProgress::replaced:
      std::fputs(
          "\naddcursor: out of memory after the page was replaced: it holds the new "
          "entry but may not survive a power cut\n",
          stderr);
      return 4;
    case ReplacementProgress::durable:
      std::fputs(
          "\naddcursor: warning: out of memory after the page was replaced: it holds "
          "the new entry, but some warnings may be missing\n",
          stderr);
      return 0;
  }
  return 1;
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
    return 1;
  }
  try {
    return run(programArguments(argc, argv));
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

// addcursor: inserts one cursor entry at every marker of the gallery page.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "entry/entry.h"
#include "entry/field_text.h"
#include "page/rewrite_page.h"
#include "process/console.h"
#include "process/signals.h"
#include "process/standard_streams.h"

namespace {

// lead starts the message on a line of its own when the report on
// standard output may have left one open.
void report(const std::string& message, const char* lead = "") {
  writeText(stderr, lead + ("addcursor: " + message) + "\n");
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
    report("warning: " + warning, "\n");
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

int run(const std::vector<std::string>& arguments) {
  const CommandLine commandLine = parseCommandLine(arguments);
  switch (commandLine.action) {
    case CommandLine::Action::showHelp: return outputWritten(writeText(stdout, kUsageText), 0);
    case CommandLine::Action::showVersion: return outputWritten(writeText(stdout, kVersionText), 0);
    case CommandLine::Action::usageError: writeText(stderr, kUsageText); return 2;
    case CommandLine::Action::addEntry: break;
  }

  const EntryFields& fields = commandLine.fields;
  if (const auto problem = checkFieldText(fields)) {
    report(*problem + "; nothing was changed");
    return 2;
  }
  const RewriteSettings settings;
  // Checked before the echo, which would already land in the page.
  if (const int streams = streamsWritingInto(settings.pagePath)) {
    const std::string message =
        "addcursor: standard " + std::string(streams & kOutputIntoFile ? "output" : "error") +
        " goes into " + settings.pagePath + " itself; nothing was changed\n";
    if ((streams & kErrorIntoFile) == 0) {
      writeText(stderr, message);
    } else if ((streams & kOutputIntoFile) == 0) {
      writeText(stdout, message);
    }
    return 1;
  }
  // The echo shows the name as given, before anything else happens.
  if (outputWritten(writeText(stdout, "cur name:" + fields.entryName + "\n"), 0) != 0) {
    return 1;
  }
  const std::string entry = composeEntry(fields);
  return finish(rewritePage(entry, settings, stdout));
}

}  // namespace

// Windows hands over the command line as UTF-16 only through wmain.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  setUpSignals();
  if (!secureStandardStreams()) return 1;
  return run(programArguments(argc, argv));
}
#else
int main(int argc, char** argv) {
  // Without a stream on each standard number, a file of the run could take
  // one and receive the console output.
  if (!secureStandardStreams()) return 1;
  setUpSignals();
  return run(programArguments(argc, argv));
}
#endif

// addcursor: inserts one cursor entry at every marker of the gallery page.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "command_line.h"
#include "entry/compose_entry.h"
#include "page/rewrite_page.h"
#include "standard_streams.h"

namespace {

// Text that did not reach standard output makes the run a failure.
int outputWritten(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
    return status;
  }
  std::fprintf(stderr, "addcursor: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

// The one place that reports failures and chooses the exit status.
int finish(const RewriteResult& result) {
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "\naddcursor: warning: %s\n", warning.c_str());
  }
  switch (result.outcome) {
    case RewriteResult::Outcome::rewritten: return 0;
    case RewriteResult::Outcome::notDurable:
      std::fprintf(stderr, "\naddcursor: %s\n", result.message.c_str());
      return 4;
    case RewriteResult::Outcome::pageNotOpened:
      std::fputs("\nCould not open file", stdout);
      std::fflush(stdout);
      std::fprintf(stderr, "\naddcursor: %s\n", result.message.c_str());
      return 1;
    case RewriteResult::Outcome::failed:
      std::fflush(stdout);
      std::fprintf(stderr, "\naddcursor: %s\n", result.message.c_str());
      return 1;
    case RewriteResult::Outcome::noMarker:
      std::fflush(stdout);
      std::fprintf(stderr, "addcursor: %s\n", result.message.c_str());
      return 3;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  secureStandardStreams();
  const CommandLine commandLine = parseCommandLine(argc, argv);
  switch (commandLine.action) {
    case CommandLine::Action::showHelp:
      std::fwrite(kUsageText.data(), 1, kUsageText.size(), stdout);
      return outputWritten(0);
    case CommandLine::Action::showVersion:
      std::fwrite(kVersionText.data(), 1, kVersionText.size(), stdout);
      return outputWritten(0);
    case CommandLine::Action::usageError:
      std::fwrite(kUsageText.data(), 1, kUsageText.size(), stderr);
      return 2;
    case CommandLine::Action::addEntry: break;
  }

  const EntryFields& fields = commandLine.fields;
  std::cout << "cur name:" << fields.entryName << std::endl;
  const std::string entry = composeEntry(fields);
  return finish(rewritePage(entry, RewriteSettings{}, stdout));
}

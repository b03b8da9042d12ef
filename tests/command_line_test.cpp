#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform.h"

namespace {

CommandLine parse(const std::vector<const char*>& args) {
  std::vector<std::string> arguments{"addcursor"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  return parseCommandLine(arguments);
}

using Action = CommandLine::Action;

TEST(CommandLine, OnlyTheFirstArgumentCanBeAnOption) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    const char* name;  // the NAME field of an entry
    std::size_t ignored;
    const char* problem;
  };
  const char* const usage = "";
  const Case cases[] = {
      {{}, Action::usageError, usage, 0, "0 arguments given, 6 needed"},
      {{"a"}, Action::usageError, usage, 0, "1 argument given, 6 needed"},
      {{"a", "1", "c", "d", "e"}, Action::usageError, usage, 0, "5 arguments given, 6 needed"},
      {{"a", "1", "c", "d", "e", "f"}, Action::addEntry, "a", 0, ""},
      {{"a", "1", "c", "d", "e", "f", "g"}, Action::addEntry, "a", 1, ""},
      {{"a", "1", "c", "d", "e", "f", "g", "--help"}, Action::addEntry, "a", 2, ""},
      {{"--help"}, Action::showHelp, usage, 0, ""},
      {{"-h"}, Action::showHelp, usage, 0, ""},
      {{"--version"}, Action::showVersion, usage, 0, ""},
      {{"--help", "1", "c", "d", "e", "f"}, Action::showHelp, usage, 0, ""},
      {{"--version", "1"}, Action::showVersion, usage, 0, ""},
      // "--" ends the options: the six fields follow, whatever they look like.
      {{"--", "--", "1", "c", "d", "e", "f"}, Action::addEntry, "--", 0, ""},
      {{"--", "-n", "1", "c", "d", "e", "f", "g"}, Action::addEntry, "-n", 1, ""},
      {{"--", "--help", "1", "c", "d", "e", "f"}, Action::addEntry, "--help", 0, ""},
      {{"--", "a", "1", "c", "d", "e"},
       Action::usageError,
       usage,
       0,
       "5 arguments given, 6 needed"},
      {{"--"}, Action::usageError, usage, 0, "0 arguments given, 6 needed"},
      {{"--foo", "1", "c", "d", "e", "f"},
       Action::usageError,
       usage,
       0,
       "unrecognized option '--foo'"},
      {{"-n", "Hand", "1", "c", "d", "e", "f"},
       Action::usageError,
       usage,
       0,
       "unrecognized option '-n'"},
      {{"---"}, Action::usageError, usage, 0, "unrecognized option '---'"},
      {{"-help"}, Action::usageError, usage, 0, "unrecognized option '-help'"},
      {{"--help=x"}, Action::usageError, usage, 0, "unrecognized option '--help=x'"},
      // Control characters in an unknown option reach the terminal as text,
      // never as the start of a control sequence; other text is kept.
      {{"--\x1b]0;x\x07\x7f\t"},
       Action::usageError,
       usage,
       0,
       "unrecognized option '--\\x1b]0;x\\x07\\x7f\\x09'"},
      {{"-\xc3\xa9\\x"}, Action::usageError, usage, 0, "unrecognized option '-\xc3\xa9\\x'"},
      // C1 controls (CSI, NEL) and a lone byte that some terminals read as CSI.
      {{"--x\xc2\x9b"
        "2J\xc2\x85"},
       Action::usageError,
       usage,
       0,
       "unrecognized option '--x\\xc2\\x9b2J\\xc2\\x85'"},
      {{"--\x9b"
        "2J"},
       Action::usageError,
       usage,
       0,
       "unrecognized option '--\\x9b2J'"},
      // A lone "-" and a "-" after the first argument are ordinary text.
      {{"-", "1", "c", "d", "e", "f"}, Action::addEntry, "-", 0, ""},
      {{"a", "--foo", "c", "d", "e", "f"}, Action::addEntry, "a", 0, ""},
      {{"a", "--", "c", "d", "e", "f"}, Action::addEntry, "a", 0, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(line.action, c.action) << shown << ", " << c.args.size() << " arguments";
    EXPECT_EQ(line.fields.entryName, c.name) << shown;
    EXPECT_EQ(line.ignoredArguments, c.ignored) << shown;
    EXPECT_EQ(line.problem, c.problem) << shown;
  }
}

TEST(CommandLine, AnUnknownOptionHintsAtTheDoubleDash) {
  EXPECT_EQ(parse({"-x"}).hint,
            "To add an entry whose NAME starts with '-', write -- before it: "
            "addcursor -- NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1");
  EXPECT_EQ(parse({"a"}).hint, "");
}

TEST(CommandLine, SlashQuestionMarkAsksForHelpOnWindowsOnly) {
  const CommandLine line = parse({"/?", "1", "c", "d", "e", "f"});
  EXPECT_EQ(line.action, kSlashQuestionMarkIsHelp ? Action::showHelp : Action::addEntry);
  EXPECT_EQ(line.fields.entryName, kSlashQuestionMarkIsHelp ? "" : "/?");
}

TEST(CommandLine, FieldsComeFromTheirPositionsAndExtraArgumentsAreIgnored) {
  for (const bool dashes : {false, true}) {
    std::vector<const char*> args = {"name", "kind", "cmd", "two", "three", "one", "extra"};
    if (dashes) args.insert(args.begin(), "--");
    const CommandLine line = parse(args);
    ASSERT_EQ(line.action, Action::addEntry);
    EXPECT_EQ(line.fields.entryName, "name");
    EXPECT_EQ(line.fields.kindFlag, "kind");
    EXPECT_EQ(line.fields.commandArgument, "cmd");
    EXPECT_EQ(line.fields.showImgArg2, "two");
    EXPECT_EQ(line.fields.showImgArg3, "three");
    EXPECT_EQ(line.fields.showImgArg1, "one");
    EXPECT_EQ(line.ignoredArguments, 1u);
  }
}

TEST(CommandLine, FieldsAreTakenVerbatim) {
  const CommandLine line = parse({" spaced ", "", "a\tb", "", "\xE9t\xE9", "'\"<&>"});
  EXPECT_EQ(line.fields.entryName, " spaced ");
  EXPECT_EQ(line.fields.kindFlag, "");
  EXPECT_EQ(line.fields.commandArgument, "a\tb");
  EXPECT_EQ(line.fields.showImgArg3, "\xE9t\xE9");
  EXPECT_EQ(line.fields.showImgArg1, "'\"<&>");
}

}  // namespace

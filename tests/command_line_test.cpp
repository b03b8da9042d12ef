#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CommandLine parse(const std::vector<const char*>& args) {
  std::vector<std::string> arguments{"addcursor"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  return parseCommandLine(arguments);
}

using Action = CommandLine::Action;

TEST(CommandLine, ActionDependsOnlyOnTheCountAndALoneOption) {
  struct Case {
    std::vector<const char*> args;
    Action expected;
  };
  const Case cases[] = {
      {{}, Action::usageError},
      {{"a"}, Action::usageError},
      {{"a", "1", "c", "d", "e"}, Action::usageError},
      {{"--help"}, Action::showHelp},
      {{"-h"}, Action::showHelp},
      {{"--version"}, Action::showVersion},
      {{"--help", "1"}, Action::usageError},
      {{"--help", "1", "c", "d", "e", "f"}, Action::addEntry},
      {{"a", "1", "c", "d", "e", "f"}, Action::addEntry},
      {{"a", "1", "c", "d", "e", "f", "g", "h"}, Action::addEntry},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.args).action, c.expected) << "with " << c.args.size() << " arguments";
  }
}

TEST(CommandLine, FieldsComeFromTheirPositionsAndExtraArgumentsAreIgnored) {
  const CommandLine line = parse({"name", "kind", "cmd", "two", "three", "one", "extra"});
  ASSERT_EQ(line.action, Action::addEntry);
  EXPECT_EQ(line.fields.entryName, "name");
  EXPECT_EQ(line.fields.kindFlag, "kind");
  EXPECT_EQ(line.fields.commandArgument, "cmd");
  EXPECT_EQ(line.fields.showImgArg2, "two");
  EXPECT_EQ(line.fields.showImgArg3, "three");
  EXPECT_EQ(line.fields.showImgArg1, "one");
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

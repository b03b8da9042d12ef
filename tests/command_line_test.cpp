/*
 * Checks parseCommandLine against tables of argument lists. Each test builds the arguments, and
 * the parse helper puts the program name in front and passes a BackupEnvironment. The returned
 * CommandLine is then checked field by field: action, the six positional fields, ignored count,
 * problem, hint, dry-run and diff flags, page path, list and backup settings. Options must come
 * before the fields (NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1), and mistakes are worded as GNU
 * getopt words them. kIsWindows and kSlashQuestionMarkIsHelp pick the expected result where the
 * platforms differ.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/platform.h"

namespace {

// Puts "addcursor" in front as the program name, because parseCommandLine takes the whole argument
// vector. The default-constructed environment is the one the backup test calls none; only backup
// cases pass another.
CommandLine parse(const std::vector<const char*>& args, const BackupEnvironment& environment = {}) {
  std::vector<std::string> arguments{"addcursor"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  return parseCommandLine(arguments, environment);
}

using Action = CommandLine::Action;

TEST(CommandLine, OptionsComeBeforeTheFields) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    const char* name;  // the NAME field of an entry
    // Arguments after the sixth field, which are counted but never read. In the case ending "g",
    // "--help", both count, giving 2, so "--help" there asks for nothing.
    std::size_t ignored;
    // The exact text of the usage error. It is compared in full, so any rewording of
    // parseCommandLine's messages must be made here too.
    const char* problem;
  };
  // Expected entry name for every case that adds no entry: no field is filled when the action is
  // help, version or an error.
  const char* const usage = "";
  // The option that comes first decides: "--help" before six fields still shows help. Anything
  // after the first field is a field, so "-n" or "--foo" in second place is plain text.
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
      {{"-x", "Hand", "1", "c", "d", "e", "f"},
       Action::usageError,
       usage,
       0,
       "unrecognized option '-x'"},
      {{"---"}, Action::usageError, usage, 0, "unrecognized option '---'"},
      // Short options cluster, as GNU's: -help is -h first.
      {{"-help"}, Action::showHelp, usage, 0, ""},
      {{"--help=x"}, Action::usageError, usage, 0, "option '--help' doesn't allow an argument"},
      {{"-n", "Hand", "1", "c", "d", "e", "f"}, Action::addEntry, "Hand", 0, ""},
      {{"-n", "-b", "--", "-n", "1", "c", "d", "e", "f"}, Action::addEntry, "-n", 0, ""},
      // Options end at the first field: what follows is a field.
      {{"a", "-n", "c", "d", "e", "f"}, Action::addEntry, "a", 0, ""},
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
  // Every case runs all four checks, so a wrong action still reports the name, count and problem
  // it came with.
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    // Failures are labelled with the first argument, or "(none)" for an empty list. The action
    // check adds the argument count, which tells apart cases that share a first argument.
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(line.action, c.action) << shown << ", " << c.args.size() << " arguments";
    EXPECT_EQ(line.fields.entryName, c.name) << shown;
    EXPECT_EQ(line.ignoredArguments, c.ignored) << shown;
    EXPECT_EQ(line.problem, c.problem) << shown;
  }
}

// Only the error for an unknown option carries the double-dash hint. A plain field list, here only
// one field, gets an empty hint even though it is a usage error.
TEST(CommandLine, AnUnknownOptionHintsAtTheDoubleDash) {
  EXPECT_EQ(parse({"-x"}).hint,
            "To add an entry whose NAME starts with '-', write -- before it: "
            "addcursor -- NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1");
  EXPECT_EQ(parse({"a"}).hint, "");
}

// kSlashQuestionMarkIsHelp comes from support/platform.h. Where it is false, "/?" is just the NAME
// field and the entry is added.
TEST(CommandLine, SlashQuestionMarkAsksForHelpOnWindowsOnly) {
  const CommandLine line = parse({"/?", "1", "c", "d", "e", "f"});
  EXPECT_EQ(line.action, kSlashQuestionMarkIsHelp ? Action::showHelp : Action::addEntry);
  EXPECT_EQ(line.fields.entryName, kSlashQuestionMarkIsHelp ? "" : "/?");
}

TEST(CommandLine, FieldsComeFromTheirPositionsAndExtraArgumentsAreIgnored) {
  // Runs the same fields with and without a leading "--". Both must give the same fields and one
  // ignored argument, so "--" is never counted as a field or as extra.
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

// Leading and trailing spaces, empty strings, a tab, non-ASCII bytes and HTML special characters
// must all come through byte for byte. The parser neither trims nor escapes.
TEST(CommandLine, FieldsAreTakenVerbatim) {
  const CommandLine line = parse({" spaced ", "", "a\tb", "", "\xE9t\xE9", "'\"<&>"});
  EXPECT_EQ(line.fields.entryName, " spaced ");
  EXPECT_EQ(line.fields.kindFlag, "");
  EXPECT_EQ(line.fields.commandArgument, "a\tb");
  EXPECT_EQ(line.fields.showImgArg3, "\xE9t\xE9");
  EXPECT_EQ(line.fields.showImgArg1, "'\"<&>");
}

// What each option asks for, however it is written: short or long, a
// long one cut to a prefix that names it alone, a value after "=", in the
// same argument or in the next one.
TEST(CommandLine, OptionsAreReadAsGnuToolsReadThem) {
  // Defaults describe a run with no options: no dry run, no diff, the page cursor.hta in the
  // current folder, and no --from list.
  struct Case {
    std::vector<const char*> args;
    bool dryRun = false;
    bool diff = false;
    std::string pagePath = "cursor.hta";
    std::optional<std::string> list = std::nullopt;
  };
  // Used only where the -C folder is written with backslashes: the join then adds a backslash on
  // Windows and a slash elsewhere. Folders written with slashes expect a slash on both.
  const std::string sep = kIsWindows ? "\\" : "/";
  // Traces: "-C a -C b" gives a/b/cursor.hta; "-C a -C /b" restarts at /b because an absolute
  // folder replaces what came before. An empty -C changes nothing. "-Cdir/" adds no second slash.
  const Case cases[] = {
      {{"-n", "a", "1", "c", "d", "e", "f"}, true},
      {{"--dry-run", "a", "1", "c", "d", "e", "f"}, true},
      {{"--dr", "a", "1", "c", "d", "e", "f"}, true},
      {{"--diff", "a", "1", "c", "d", "e", "f"}, false, true},
      {{"--dif", "-n", "a", "1", "c", "d", "e", "f"}, true, true},
      {{"-C", "dir", "a", "1", "c", "d", "e", "f"}, false, false, "dir/cursor.hta"},
      {{"-Cdir/", "a", "1", "c", "d", "e", "f"}, false, false, "dir/cursor.hta"},
      {{"-nCdir", "a", "1", "c", "d", "e", "f"}, true, false, "dir/cursor.hta"},
      {{"--directory=dir", "a", "1", "c", "d", "e", "f"}, false, false, "dir/cursor.hta"},
      {{"--dir", "dir", "a", "1", "c", "d", "e", "f"}, false, false, "dir/cursor.hta"},
      // Each -C is taken from the one before it, as git takes them.
      {{"-C", "a", "-C", "b", "a", "1", "c", "d", "e", "f"}, false, false, "a/b/cursor.hta"},
      {{"-C", "a", "-C", "/b", "a", "1", "c", "d", "e", "f"}, false, false, "/b/cursor.hta"},
      {{"-C", "a", "-C", "", "a", "1", "c", "d", "e", "f"}, false, false, "a/cursor.hta"},
      {{"-C", "", "a", "1", "c", "d", "e", "f"}},
      // A folder written with backslashes is joined with one on Windows.
      {{"-C", "a\\b", "a", "1", "c", "d", "e", "f"}, false, false, "a\\b" + sep + "cursor.hta"},
      // On Windows a drive alone is that drive's current folder, as cmd's
      // "cd D:" keeps one; a separator after it would name the drive's root.
      {{"-C", "D:", "a", "1", "c", "d", "e", "f"},
       false,
       false,
       kIsWindows ? "D:cursor.hta" : "D:/cursor.hta"},
      {{"--from", "list.tsv"}, false, false, "cursor.hta", "list.tsv"},
      {{"--from=-", "-n"}, true, false, "cursor.hta", "-"},
      {{"--fr", "-", "-n"}, true, false, "cursor.hta", "-"},
  };
  // The label joins every argument with spaces, since here the options, not the first argument,
  // tell the cases apart.
  for (const Case& c : cases) {
    std::string shown;
    for (const char* arg : c.args) shown += std::string(arg) + " ";
    const CommandLine line = parse(c.args);
    // ASSERT rather than EXPECT, because the remaining checks mean nothing on a usage error; the
    // problem text is printed with the label.
    ASSERT_EQ(line.action, Action::addEntry) << shown << line.problem;
    EXPECT_EQ(line.dryRun, c.dryRun) << shown;
    EXPECT_EQ(line.diff, c.diff) << shown;
    EXPECT_EQ(line.pagePath, c.pagePath) << shown;
    EXPECT_EQ(line.list, c.list) << shown;
    // With --from the fields come from the list, so no positional field is filled. Without it,
    // NAME is "a" in every case.
    EXPECT_EQ(line.fields.entryName, c.list ? "" : "a") << shown;
  }
}

TEST(CommandLine, OptionMistakesAreUsageErrorsInGnusWords) {
  // The same hint the unknown-option test expects, given here only to "invalid option" and
  // "unrecognized option" errors.
  const std::string dashHint =
      "To add an entry whose NAME starts with '-', write -- before it: "
      "addcursor -- NAME KIND COMMAND SHOWIMG2 SHOWIMG3 SHOWIMG1";
  struct Case {
    std::vector<const char*> args;
    std::string problem;
    // Empty by default: ambiguity, a missing or unwanted argument, and wrong argument counts give
    // no hint.
    std::string hint = "";
  };
  // Ambiguous prefixes list each long option they could name, in the order shown. "--from" with
  // positional arguments is refused and counts them: four fields after "--" is given as 1 argument
  // besides, since "--" is not counted.
  const Case cases[] = {
      {{"--d", "a", "1", "c", "d", "e", "f"},
       "option '--d' is ambiguous; possibilities: '--diff' '--directory' '--dry-run'"},
      {{"--di=x"}, "option '--di' is ambiguous; possibilities: '--diff' '--directory'"},
      {{"--diff=x", "a", "1", "c", "d", "e", "f"}, "option '--diff' doesn't allow an argument"},
      {{"--suffix"}, "option '--suffix' requires an argument"},
      {{"--from"}, "option '--from' requires an argument"},
      {{"-S"}, "option requires an argument -- 'S'"},
      {{"-nC"}, "option requires an argument -- 'C'"},
      {{"-nx", "a", "1", "c", "d", "e", "f"}, "invalid option -- 'x'", dashHint},
      {{"--dry-runs"}, "unrecognized option '--dry-runs'", dashHint},
      {{"--from", "list.tsv", "a", "1", "c", "d", "e", "f"},
       "--from takes the fields from its list; 6 arguments given besides"},
      {{"--from", "list.tsv", "--", "a"},
       "--from takes the fields from its list; 1 argument given besides"},
      {{"-n", "a", "1"}, "2 arguments given, 6 needed"},
  };
  // Every case must be a usage error whatever its options, and problem and hint must both match
  // exactly.
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, Action::usageError) << c.problem;
    EXPECT_EQ(line.problem, c.problem);
    EXPECT_EQ(line.hint, c.hint) << c.problem;
  }
}

// GNU's rules: -b and --backup without a value take VERSION_CONTROL, else
// existing; -S asks for a backup too; the suffix is -S's, else
// SIMPLE_BACKUP_SUFFIX where it names a file beside the page, else ~.
TEST(CommandLine, BackupsAreAskedForAsGnuToolsAskForThem) {
  using Kind = BackupSettings::Kind;
  // The hint given after an invalid or ambiguous backup type, whether it came from --backup or
  // from VERSION_CONTROL. Each line pairs two words that give the same kind.
  const std::string valid =
      "Valid arguments are:\n  - 'none', 'off'\n  - 'simple', 'never'\n"
      "  - 'existing', 'nil'\n  - 'numbered', 't'";
  // The suffix defaults to "~", and problem stays empty for cases that parse.
  struct Case {
    std::vector<const char*> options;
    BackupEnvironment environment;
    Kind kind;
    std::string suffix = "~";
    std::string problem = "";
  };
  // No VERSION_CONTROL and no SIMPLE_BACKUP_SUFFIX. In the braced environments, the first value is
  // VERSION_CONTROL and the second is SIMPLE_BACKUP_SUFFIX.
  const BackupEnvironment none;
  // Traces: VERSION_CONTROL alone asks for no backup; "--backup=" with an empty value falls back
  // to it. "n" is ambiguous and "nu" is not. A SIMPLE_BACKUP_SUFFIX with a slash, or empty, is
  // passed over for "~" without an error, while the same text given to -S is an error.
  const Case cases[] = {
      {{}, none, Kind::none},
      {{}, {"numbered", ".old"}, Kind::none},
      {{"-b"}, none, Kind::existing},
      {{"--backup"}, none, Kind::existing},
      {{"--backup="}, {"t", std::nullopt}, Kind::numbered},
      {{"-b"}, {"simple", std::nullopt}, Kind::simple},
      {{"-b"}, {"", std::nullopt}, Kind::existing},
      {{"--backup=numbered"}, none, Kind::numbered},
      {{"--backup=t"}, none, Kind::numbered},
      {{"--backup=nu"}, none, Kind::numbered},
      {{"--backup=existing"}, none, Kind::existing},
      {{"--backup=nil"}, none, Kind::existing},
      {{"--backup=simple"}, none, Kind::simple},
      {{"--backup=never"}, none, Kind::simple},
      {{"--backup=ne"}, none, Kind::simple},
      {{"--backup=none"}, none, Kind::none},
      {{"--backup=off"}, none, Kind::none},
      {{"--backup=simple"}, {"bad", std::nullopt}, Kind::simple},
      // A later -b or --backup keeps the kind given before, as cp, mv and
      // install keep it; only a later --backup=CONTROL changes it.
      {{"--ba=t", "-b"}, {"nil", std::nullopt}, Kind::numbered},
      {{"--backup=t", "--backup"}, {"nil", std::nullopt}, Kind::numbered},
      {{"--backup=t", "-S", ".orig"}, none, Kind::numbered, ".orig"},
      {{"--backup=t", "--backup=never"}, none, Kind::simple},
      {{"--backup=t", "--backup="}, {"nil", std::nullopt}, Kind::existing},
      {{"-S", ".orig"}, none, Kind::existing, ".orig"},
      {{"--suffix=.orig", "--backup=simple"}, none, Kind::simple, ".orig"},
      {{"-S.orig", "--backup=off"}, none, Kind::none, ".orig"},
      {{"-b"}, {std::nullopt, ".old"}, Kind::existing, ".old"},
      {{"-S", "~1"}, {std::nullopt, ".old"}, Kind::existing, "~1"},
      {{"-b"}, {std::nullopt, "x/y"}, Kind::existing, "~"},
      {{"-b"}, {std::nullopt, ""}, Kind::existing, "~"},
      {{"--backup=n"}, none, Kind::none, "~", "ambiguous argument 'n' for 'backup type'"},
      {{"--backup=x"}, none, Kind::none, "~", "invalid argument 'x' for 'backup type'"},
      {{"-b"},
       {"bad", std::nullopt},
       Kind::none,
       "~",
       "invalid argument 'bad' for '$VERSION_CONTROL'"},
      {{"-S", "a/b"},
       none,
       Kind::none,
       "~",
       "invalid suffix 'a/b': a backup is kept beside the page, under the page's name and the "
       "suffix"},
      {{"-S", ""}, none, Kind::none, "~", "invalid suffix '': the backup would be the page itself"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = c.options;
    // Six fields follow the options, so every case that parses is an addEntry. Only the options go
    // into the label.
    for (const char* field : {"a", "1", "c", "d", "e", "f"}) args.push_back(field);
    std::string shown;
    for (const char* option : c.options) shown += std::string(option) + " ";
    const CommandLine line = parse(args, c.environment);
    EXPECT_EQ(line.problem, c.problem) << shown;
    // Error cases stop after checking the action and hint, since their kind and suffix are not
    // checked. Suffix errors get no hint.
    if (!c.problem.empty()) {
      EXPECT_EQ(line.action, Action::usageError) << shown;
      EXPECT_EQ(line.hint,
                c.problem.ends_with("'backup type'") || c.problem.ends_with("'$VERSION_CONTROL'")
                    ? valid
                    : "")
          << shown;
      continue;
    }
    EXPECT_EQ(line.backup.kind, c.kind) << shown;
    // The suffix is checked only when a backup is asked for: with Kind::none it is never used, so
    // its value is left open.
    if (c.kind != Kind::none) {
      EXPECT_EQ(line.backup.suffix, c.suffix) << shown;
    }
  }
}

// A suffix that Windows would read as a stream of the page, or trim off the
// name, would back the page up onto itself.
TEST(CommandLine, ABackupSuffixWindowsWouldNotKeepIsRefusedThere) {
  // On Windows each of these suffixes is a usage error. Elsewhere each is accepted and kept byte
  // for byte as the backup suffix.
  for (const char* suffix : {"\\x", ":x", "x.", "x "}) {
    const CommandLine line = parse({"-S", suffix, "a", "1", "c", "d", "e", "f"});
    EXPECT_EQ(line.action, kIsWindows ? Action::usageError : Action::addEntry) << suffix;
    if (!kIsWindows) {
      EXPECT_EQ(line.backup.suffix, suffix);
    }
  }
}

}  // namespace

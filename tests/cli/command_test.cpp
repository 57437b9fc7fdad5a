// Resolution, flag parsing, the order of initializer and run function, and the error output.

#include "cli/command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "cli/help.h"
#include "tree.h"

namespace {

using Args = std::vector<std::string>;

// Pairs the words after the program name with the text they must lead to. In the two parameterised
// tables that text is the one-line outcome which Tree::run() makes from trace, flags and error; in
// the completion test it is what lands on standard output. An empty list stands for the bare
// program name, which shows the root's help.
struct Case {
  Args args;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failing row would be shown as raw bytes. The quotes keep empty words visible: {"",
// "add"} prints as ['' 'add' ].
void PrintTo(const Case& c, std::ostream* os) {
  *os << "[";
  for (const std::string& a : c.args) *os << "'" << a << "' ";
  *os << "]";
}

// Holds no state of its own. Both tables below are instantiated on it, so every row becomes a
// separate test that passes or fails alone.
class Outcome : public ::testing::TestWithParam<Case> {};

// Each row gets a new Tree, so flag values and trace from one row cannot reach another. For
// {"--config", "x", "add"} the word x is taken as the flag's value, add is selected, the
// initializer runs before the run function, and the outcome is "init run add config=x".
TEST_P(Outcome, Matches) {
  clitest::Tree tree;
  EXPECT_EQ(tree.run(GetParam().args), GetParam().expected);
}

// Which command is selected, whether the initializer runs, and what the flags hold.
const Case kResolution[] = {
    {{}, "help prog"},
    {{"--help"}, "help prog"},
    {{"-h"}, "help prog"},
    {{"--config", "x"}, "help prog config=x"},
    {{"-t"}, "help prog toggle"},
    {{"--toggle=true"}, "help prog toggle"},
    {{"add"}, "init run add"},
    {{"add", "x", "y"}, "init run add <x><y>"},
    {{"add", "--help"}, "help add"},
    {{"add", "-h"}, "help add"},
    // Before the help flag is attached, -h and --help look like flags that take a value.
    {{"-h", "add"}, "help prog"},
    {{"--help", "add"}, "help prog"},
    {{"-t", "add"}, "error: unknown shorthand flag: 't' in -t"},
    {{"add", "-t"}, "error: unknown shorthand flag: 't' in -t"},
    {{"--toggle", "false"}, "error: unknown command \"false\" for \"prog\""},
    {{"--config", "x", "add"}, "init run add config=x"},
    {{"--config", "add"}, "help prog config=add"},
    {{"add", "--config", "a", "--config=b"}, "init run add config=b"},
    {{"ADD"}, "error: unknown command \"ADD\" for \"prog\"\n\nDid you mean this?\n\tadd\n"},
    {{"load", "one", "two"}, "init run load <one><two>"},
    {{"add", "load"}, "init run add <load>"},
    {{"help"}, "init help prog"},
    {{"help", "add"}, "init help add"},
    {{"help", "add", "more"}, "init help add"},
    {{"help", "help"}, "init help help"},
    {{"help", "nosuch"}, "init unknown topic"},
    {{"help", "add", "--help"}, "help help"},
    {{"help", "--config", "c", "load"}, "init help load config=c"},
    {{"--", "add"}, "help prog"},
    {{"", "add"}, "init run add <>"},
    {{"-x", "add"}, "error: unknown shorthand flag: 'x' in -x"},
    {{"--nosuch", "add", "load"}, "error: unknown flag: --nosuch"},
    // The candidate itself is removed, not an earlier flag value of the same text.
    {{"--config", "add", "-t", "add"}, "error: unknown shorthand flag: 't' in -t config=add"},
};
// Rows are named by position, as in Resolution/Outcome.Matches/0, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Resolution, Outcome, ::testing::ValuesIn(kResolution));

// How words turn into flag values. A text flag takes the next word whatever it looks like, so
// "--config", "-t" stores "-t", and a joined value starts after the first "=", so "--config=a=b"
// stores "a=b". A later occurrence wins: "-t", "-t", "--toggle=F" ends with toggle off. An error
// does not undo what was set before it, which is why the outcome of "-tx" still ends in toggle.
const Case kFlagSyntax[] = {
    {{"add", "--config=p"}, "init run add config=p"},
    {{"add", "--config", "-t"}, "init run add config=-t"},
    {{"add", "--config="}, "init run add"},
    {{"add", "--config=a=b"}, "init run add config=a=b"},
    {{"add", "--", "-t", "--x"}, "init run add <-t><--x>"},
    {{"add", "-", "x"}, "init run add <-><x>"},
    {{"add", "--help=false"}, "init run add"},
    {{"add", "-h=0"}, "init run add"},
    {{"-t=false"}, "help prog"},
    // Joined letters are taken one by one; the ones before a bad letter are already set.
    {{"-th"}, "help prog toggle"},
    {{"-ht"}, "help prog toggle"},
    {{"-t", "-t", "--toggle=F"}, "help prog"},
    {{"-tx"}, "error: unknown shorthand flag: 'x' in -x toggle"},
    // "-t=<value>" takes the value behind "=", an empty one too, just as "--toggle=" does.
    {{"-t="},
     "error: invalid argument \"\" for \"-t, --toggle\" flag: parseBool: parsing \"\": invalid "
     "syntax"},
    {{"-ht="},
     "error: invalid argument \"\" for \"-t, --toggle\" flag: parseBool: parsing \"\": invalid "
     "syntax"},
    {{"-t=", "add"}, "error: unknown shorthand flag: 't' in -t="},  // three characters: no value
    {{"--config"}, "error: flag needs an argument: --config"},
    {{"add", "--config"}, "error: flag needs an argument: --config"},
    {{"add", "--nosuch=value"}, "error: unknown flag: --nosuch"},
    {{"add", "---x"}, "error: bad flag syntax: ---x"},
    {{"add", "--=x"}, "error: bad flag syntax: --=x"},
    {{"--toggle=maybe"},
     "error: invalid argument \"maybe\" for \"-t, --toggle\" flag: parseBool: parsing \"maybe\": "
     "invalid syntax"},
    {{"--toggle="},
     "error: invalid argument \"\" for \"-t, --toggle\" flag: parseBool: parsing \"\": invalid "
     "syntax"},
    {{"add", "-h=yes"},
     "error: invalid argument \"yes\" for \"-h, --help\" flag: parseBool: parsing \"yes\": "
     "invalid syntax"},
};
INSTANTIATE_TEST_SUITE_P(FlagSyntax, Outcome, ::testing::ValuesIn(kFlagSyntax));

TEST(ParseBool, AcceptsExactlyTheDocumentedSpellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    auto r = cli::parseBool(yes);
    // This has to be an ASSERT: it leaves the test on failure, before the next line dereferences a
    // result that holds no value.
    ASSERT_TRUE(r.ok()) << yes;
    EXPECT_TRUE(*r) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    auto r = cli::parseBool(no);
    ASSERT_TRUE(r.ok()) << no;
    EXPECT_FALSE(*r) << no;
  }
  // Letter case counts beyond the listed forms, so "tRUE" and "truE" fail although "TRUE", "True"
  // and "true" pass. Surrounding blanks are not trimmed, and empty text is an error, not false.
  for (const char* bad : {"", "yes", "tRUE", "truE", "2", " true", "on"}) {
    EXPECT_FALSE(cli::parseBool(bad).ok()) << bad;
  }
  // The wording matters beyond this function: flag errors append it after the flag's name, as the
  // rows for "--toggle=maybe" and "-h=yes" in the table above expect.
  EXPECT_EQ(cli::parseBool("on").error().message, "parseBool: parsing \"on\": invalid syntax");
}

TEST(Streams, UnknownCommandGoesToErrorWithTheRunHint) {
  clitest::Tree tree;
  tree.run({"ad"});
  EXPECT_EQ(tree.out.text(), "");
  // The blank line before the hint comes from the message itself: with suggestions it already ends
  // in a line feed, and printing adds another. Without suggestions the hint follows directly, as
  // the program name test below shows.
  EXPECT_EQ(tree.err.text(),
            "Error: unknown command \"ad\" for \"prog\"\n\nDid you mean this?\n\tadd\n\tload\n\n"
            "Run 'prog --help' for usage.\n");
}

// A flag error is followed by the usage of the command that was selected, here add, whereas an
// unknown command gets the one-line hint instead. The expected usage is built after the run, when
// the help flag is already part of the command.
TEST(Streams, FlagErrorShowsTheSelectedCommandsUsage) {
  clitest::Tree tree;
  tree.run({"add", "--nosuch"});
  EXPECT_EQ(tree.out.text(), "");
  EXPECT_EQ(tree.err.text(), "Error: unknown flag: --nosuch\n" + cli::usageText(tree.add) + "\n");
  // The help flag was attached before parsing failed, so the usage lists it.
  EXPECT_NE(tree.err.text().find("-h, --help"), std::string::npos);
}

TEST(Streams, HelpGoesToOutputOnly) {
  clitest::Tree tree;
  tree.run({"add", "-h"});
  EXPECT_EQ(tree.err.text(), "");
  EXPECT_EQ(tree.out.text(), cli::helpText(tree.add));
}

// An unknown topic counts as success even though the report goes to the error stream. All words
// after "help" are quoted one by one, so "x y" stays within a single pair of backquotes, and the
// root's usage follows.
TEST(Streams, UnknownTopicIsReportedOnErrorWithoutFailing) {
  clitest::Tree tree;
  tree.run({"help", "nosuch", "x y"});
  EXPECT_TRUE(tree.last.ok());
  EXPECT_EQ(tree.out.text(), "");
  EXPECT_EQ(tree.err.text(), "Unknown help topic [`nosuch` `x y`]\n" + cli::usageText(tree.root));
}

// A name is offered if it is at most two edits away or starts with the typed text, ignoring case.
// "ad" reaches load by adding l and o; "l" is three edits from load and gets in as a prefix; "foo"
// is three edits from both names and gets nothing. The help command must exist first, or the rows
// for "hel" and "he" would show nothing about its being left out.
TEST(Suggestions, ByDistanceOrPrefixNeverHelp) {
  clitest::Tree tree;
  (void)tree.root.execute(std::vector<std::string>{});  // adds the help command
  struct {
    const char* typed;
    std::vector<std::string> names;
  } cases[] = {
      {"ad", {"add", "load"}},
      {"ADD", {"add"}},
      {"a", {"add"}},
      {"l", {"load"}},
      {"ld", {"add", "load"}},
      {"LOA", {"load"}},
      {"foo", {}},
      {"hel", {}},
      {"help", {}},
      {"he", {}},
      {"adds", {"add"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tree.root.suggestionsFor(c.typed), c.names) << c.typed;
}

TEST(Suggestions, NoneMeansNoDidYouMeanPart) {
  clitest::Tree tree;
  EXPECT_EQ(tree.run({"foo"}), "error: unknown command \"foo\" for \"prog\"");
}

// Quotes and backslashes in the word gain a backslash, a tab becomes \t and the escape byte
// becomes \x1b, so control characters typed as a command do not reach the terminal raw.
TEST(UnknownCommand, QuotesTheWordAsTyped) {
  clitest::Tree tree;
  EXPECT_EQ(tree.run({"a \"b\\c"}), "error: unknown command \"a \\\"b\\\\c\" for \"prog\"");
  clitest::Tree other;
  EXPECT_EQ(other.run({"x\ty\x1b"}), "error: unknown command \"x\\ty\\x1b\" for \"prog\"");
}

// Hiding affects listing and suggestions but not resolution. For "ad" the nearer name add drops
// out, while load, two edits away, is still offered.
TEST(Hidden, RunsButIsNeitherListedNorSuggested) {
  clitest::Tree tree;
  tree.add.setHidden(true);
  EXPECT_EQ(tree.run({"add", "x"}), "init run add <x>");
  EXPECT_EQ(cli::usageText(tree.root).find("add "), std::string::npos);
  EXPECT_EQ(tree.root.suggestionsFor("ad"), std::vector<std::string>{"load"});
}

TEST(Initializers, RunInOrderBeforeTheRunFunctionOnly) {
  // Static so that the lambdas can use it without a capture. It therefore outlives the test body
  // and must be cleared in case the test is repeated in one process.
  static std::string order;
  order.clear();
  clitest::Tree tree;
  // Comes after the tree is built, so that an initializer registered during construction is
  // dropped too and the list holds just the two added below.
  cli::clearInitializers();
  cli::onInitialize([] { order += "first "; });
  cli::onInitialize([] { order += "second "; });
  // Four ways to end without a run function: the help flag, an unknown command, a flag error, and
  // a root that has nothing to run. The help command is different: it is run like any other
  // command, so "help" does trigger the initializers.
  tree.run({"add", "--help"});
  tree.run({"nosuch"});
  tree.run({"add", "-t"});
  tree.run({});
  EXPECT_EQ(order, "");
  tree.run({"load"});
  EXPECT_EQ(order, "first second ");
}

// The first element of argv is dropped, and messages use the root's own name, "prog". The words
// are char arrays because argv holds pointers to mutable characters, and the count of 2 leaves out
// the closing null pointer, as for main.
TEST(Execute, SkipsTheProgramNameAndNeverUsesIt) {
  clitest::Tree tree;
  char name[] = "/usr/bin/other-name";
  char word[] = "nope";
  char* argv[] = {name, word, nullptr};
  EXPECT_FALSE(tree.root.execute(2, argv).ok());
  EXPECT_EQ(tree.err.text(),
            "Error: unknown command \"nope\" for \"prog\"\nRun 'prog --help' for usage.\n");
}

// Execution starts at the root even when called on load, so "add" is resolved as a command and not
// passed to load as an argument.
TEST(Execute, FromASubcommandRunsTheWholeTree) {
  clitest::Tree tree;
  EXPECT_TRUE(tree.load.execute(std::vector<std::string>{"add"}).ok());
  // The raw trace keeps its trailing blanks; the outcome strings returned by Tree::run() do not
  // have them.
  EXPECT_EQ(tree.trace, "init run add  ");
}

// Defining a text flag writes the default into its target at once, so "old" is gone before
// anything is parsed. Names and shorthand letters must each be unique in a set, across flag types:
// the boolean "other" is refused only because "name" already owns the letter n.
TEST(FlagSet, DefiningANameTwiceIsAProgrammingError) {
  cli::FlagSet set;
  std::string target = "old";
  set.addText("name", &target, "default", "help", 'n');
  EXPECT_EQ(target, "default");
  EXPECT_THROW(set.addText("name", &target, "", ""), std::invalid_argument);
  EXPECT_THROW(set.addBool("other", 'n', false, ""), std::invalid_argument);
}

TEST(FlagSet, TextShorthandTakesAJoinedOrFollowingValue) {
  // The root needs a run function, even an empty one, to run instead of showing help. It is
  // executed five times in this test, with the same target string throughout.
  cli::Command root{"prog", "", "", [](cli::Command&, const std::vector<std::string>&) {}};
  cli::StringOutput out, err;
  root.setOutput(out, err);
  std::string name;
  root.localFlags().addText("name", &name, "", "a name", 'n');
  EXPECT_TRUE(root.execute(std::vector<std::string>{"-nfoo"}).ok());
  EXPECT_EQ(name, "foo");
  EXPECT_TRUE(root.execute(std::vector<std::string>{"-n", "-x"}).ok());
  EXPECT_EQ(name, "-x");
  EXPECT_TRUE(root.execute(std::vector<std::string>{"-n=v"}).ok());
  EXPECT_EQ(name, "v");
  // The target held "v" before this call, so the empty string shows that "-n=" replaced the value
  // and did not count as a missing one.
  EXPECT_TRUE(root.execute(std::vector<std::string>{"-n="}).ok());
  EXPECT_EQ(name, "");
  auto missing = root.execute(std::vector<std::string>{"-n"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "flag needs an argument: 'n' in -n");
}

// Arbitrary words: every one ends in help, a run or an error, and nothing throws or hangs.
TEST(BadArgv, NeverCrashesOrHangs) {
  const std::string longWord(200000, 'a');
  const std::string longDashes(100000, '-');
  // Only the start of the outcome is compared, because messages repeat the typed word, which may
  // be 200000 bytes long. Bytes that are not valid UTF-8 are escaped in a quoted command name and
  // in a quoted shorthand letter, but a flag word is repeated unchanged, as the two halves of the
  // "-\xff" row show.
  struct {
    Args args;
    std::string prefix;  // of the outcome
  } cases[] = {
      {{""}, "help prog"},
      {{"", "", ""}, "help prog"},
      {{longWord}, "error: unknown command \"aaaa"},
      {{"add", longWord}, "init run add <aaaa"},
      {{longDashes}, "error: bad flag syntax: ---"},
      {{"-" + longWord}, "error: unknown shorthand flag: 'a' in -aaaa"},
      {{"\xff\xfe"}, "error: unknown command \"\\xff\\xfe\" for \"prog\""},
      {{"-\xff"}, "error: unknown shorthand flag: '\\xff' in -\xff"},
      {{"--\xff"}, "error: unknown flag: --\xff"},
      {{"add", "--\xff"}, "error: unknown flag: --\xff"},
      {{"\"'\\`"}, "error: unknown command \"\\\"'\\\\`\""},
      {{"\x1b[31m"}, "error: unknown command \"\\x1b[31m\""},
      {{"-"}, "help prog"},
      {{"--"}, "help prog"},
      {{"---x"}, "error: bad flag syntax: ---x"},
      {{"--=x"}, "error: bad flag syntax: --=x"},
      {{"--="}, "error: bad flag syntax: --="},
      {{"-="}, "error: unknown shorthand flag: '=' in -="},
      {{"add", "-"}, "init run add <->"},
      {{"help", "\xff"}, "init unknown topic"},
      {{"help", "-x"}, "error: unknown shorthand flag: 'x' in -x"},
      {{"help", "--", "-x"}, "init help prog"},
  };
  for (const auto& c : cases) {
    clitest::Tree tree;
    std::string outcome = tree.run(c.args);
    EXPECT_EQ(outcome.substr(0, c.prefix.size()), c.prefix) << c.prefix;
  }
}

TEST(BadArgv, AFlagGivenManyTimesKeepsTheLast) {
  // Both lists come to 100000 words: one has 50000 "-t" and then 50000 joined values, the other
  // 50000 pairs of flag and value. The loop ends at 49999, so v49999 is the value that must
  // remain.
  Args joined(50000, "-t");
  Args split;
  for (int i = 0; i < 50000; ++i) {
    std::string value = "v";
    value += std::to_string(i);
    joined.push_back("--config=");
    joined.back() += value;
    split.emplace_back("--config");
    split.push_back(value);
  }
  clitest::Tree tree;
  EXPECT_EQ(tree.run(joined), "help prog config=v49999 toggle");
  clitest::Tree other;
  EXPECT_EQ(other.run(split), "help prog config=v49999");
  // The first "help" selects the help command, the second is its topic, and the other 9998 are
  // ignored, just as "more" is in {"help", "add", "more"}.
  clitest::Tree deep;
  EXPECT_EQ(deep.run(Args(10000, "help")), "init help help");
}

// Random command lines from the pieces that matter to resolution and parsing: whatever comes
// out, a failure is reported on the error stream only and a success writes no "Error:".
TEST(BadArgv, RandomLinesKeepTheStreamsApart) {
  const char* pieces[] = {
      "add",        "load", "help", "-t",  "-h",   "--help",   "--config", "--config=", "--toggle",
      "--toggle=x", "-",    "--",   "---", "--=",  "-th",      "-tx",      "x",         "",
      "\xff",       "ad",   "-=",   "-t=", "-h=1", "--nosuch", "-c"};
  // The fixed seed gives the same 3000 lines on every run, so a failure can be repeated. The
  // unsigned 32-bit state wraps by definition, and the upper bits are used because the low bits of
  // such a generator repeat after a short cycle.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int round = 0; round < 3000; ++round) {
    Args args;
    // The length is drawn once, from 0 to 6 words; each word then takes a draw of its own. An
    // empty line is a valid case and shows the root's help.
    for (std::uint32_t n = next() % 7; n > 0; --n)
      args.emplace_back(pieces[next() % std::size(pieces)]);
    clitest::Tree tree;
    std::string outcome = tree.run(args);
    if (!tree.last.ok()) {
      EXPECT_EQ(tree.out.text(), "") << outcome;
      EXPECT_TRUE(tree.err.text().starts_with("Error: " + tree.last.error().message + "\n"))
          << outcome;
    } else {
      // The error stream may hold text after a success, since an unknown help topic is reported
      // there, so the check looks for the "Error:" label and not for silence.
      EXPECT_EQ(tree.err.text().find("Error:"), std::string::npos) << outcome;
      // A success must leave some sign: text on either stream or "run " in the trace. The trace
      // has to count because the run functions of add and load print nothing.
      EXPECT_FALSE(tree.out.text().empty() && tree.err.text().empty() &&
                   tree.trace.find("run ") == std::string::npos)
          << outcome;
    }
  }
}

}  // namespace

// Shell completion: candidates for the last word, and nothing runs on the way.
TEST(Completion, OffersCommandsAndFlagsThatFitAndRunsNothing) {
  // The last word is the one being completed, and an empty one asks for everything that fits
  // there; the words before it select the command and use up flag values. After "help" the
  // candidates are commands, matched by prefix alone. The line ":files" stands in place of
  // candidates where a file name is wanted. The flag toggle is not offered for add because it
  // belongs to the root only.
  const Case cases[] = {
      {{"__complete", ""}, "add\nhelp\nload\n"},
      {{"__complete", "l"}, "load\n"},
      {{"__complete", "add", "--"}, "--help\n--config\n"},
      {{"__complete", "--c"}, "--config\n"},
      {{"__complete", "--config", ""}, ":files\n"},  // a file name is wanted, not a command
      {{"__complete", "add", "--config", "x"}, ":files\n"},
      {{"__complete", "--config="}, ":files\n"},  // the value joined to its flag
      {{"__complete", "add", "--config=sub/x"}, ":files\n"},
      {{"__complete", "load", "--config=a=b"}, ":files\n"},
      {{"__complete", "--toggle="}, ""},  // a boolean's value is no file name
      {{"__complete", "add", "--nosuch="}, ""},
      {{"__complete", "help", ""}, "add\nhelp\nload\n"},
      {{"__complete", "help", "l"}, "load\n"},
      {{"__complete", "--config", "x", "help", "--config", "y", "a"}, "add\n"},
      {{"__complete", "help", "add", ""}, ""},  // add has no subcommands
      {{"__complete", "help", "nosuch", ""}, ""},
      {{"__complete", "help", "load", "x", ""}, ""},
      {{"__complete", "--config", "x", "a"}, "add\n"},
      {{"__complete", "nosuch", ""}, ""},
      {{"__complete", "add", ""}, ""},
      {{"__complete", "__"}, ""},  // completion never offers itself
      {{"__completeNoDesc", "h"}, "help\n"},
  };
  for (const Case& c : cases) {
    clitest::Tree tree;
    tree.run(c.args);
    // Having nothing to offer is still a success with empty output, even after an unknown command
    // or flag.
    EXPECT_TRUE(tree.last.ok());
    EXPECT_EQ(tree.trace, "") << "no initializer, no run function";
    EXPECT_EQ(tree.out.text(), c.expected) << c.args.back();
    EXPECT_EQ(tree.err.text(), "");
  }
}

// A dash and one character takes the next word as its value during resolution unless it names
// a boolean ("-=" included), so the word after it is no command. Characters, not bytes, are
// counted; a byte outside any well-formed sequence is one character.
TEST(Resolution, ADashAndOneCharacterTakesTheNextWord) {
  // Resolution only picks the command and does not judge the flags, so {"-x", "add"} is fine here
  // although executing it ends in an unknown shorthand error. "-t" names a boolean of the root and
  // takes no value, which leaves add as the command, while "-tx" and "-t=" have two characters
  // after the dash and take nothing either.
  const struct {
    Args args;
    const char* selected;
  } cases[] = {
      {{"-=", "add"}, "prog"},
      {{"-t", "add"}, "add"},
      {{"-x", "add"}, "prog"},
      {{"-\xc3\xa9", "add"}, "prog"},          // é, two bytes
      {{"-\xf0\x9f\x98\x80", "add"}, "prog"},  // one emoji, four bytes
      {{"-\xff", "add"}, "prog"},
      {{"-\xe2\x82", "add"}, "prog"},  // a sequence cut short is one character
      {{"-\xc3(", "add"}, "add"},      // a stray lead byte, then "("
      {{"-e\xcc\x81", "add"}, "add"},  // e and a combining mark are two characters
      {{"-tx", "add"}, "add"},
      {{"-t=", "add"}, "add"},
  };
  for (const auto& c : cases) {
    clitest::Tree tree;
    cli::Resolution found = tree.root.resolve(c.args);
    ASSERT_TRUE(found.ok()) << c.args[0];
    EXPECT_EQ(found.command->name(), c.selected) << c.args[0];
  }
}

// The model says what went wrong; the words it keeps are those the messages quote.
TEST(Resolution, AnUnknownWordComesBackWithItsSuggestions) {
  // Must outlive the resolution below, which points back at the tree's own root. The word x is
  // used up by --config, so "ad" is the first word tried as a command, and y plays no part in the
  // result.
  clitest::Tree tree;
  cli::Resolution found = tree.root.resolve({"--config", "x", "ad", "y"});
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.unknown->word, "ad");
  EXPECT_EQ(found.unknown->command, &tree.root);
  EXPECT_EQ(found.unknown->suggestions, (std::vector<std::string>{"add", "load"}));
}

TEST(ParseFlags, TheErrorKeepsTheWordsAsTyped) {
  using Kind = cli::FlagError::Kind;
  // What the word holds depends on the kind: the bare name for an unknown long flag, the rest of
  // the group from the bad letter on for a shorthand, the whole argument for bad syntax or a
  // missing value, and the value itself if it is invalid. So "-tx" keeps "x", because t was
  // already taken, while "-xt" keeps "xt". The letter is 0 when the flag was not given by its
  // shorthand.
  const struct {
    Args args;
    Kind kind;
    std::string word;
    char letter;
  } cases[] = {
      {{"--nosuch=v"}, Kind::kUnknownFlag, "nosuch", 0},
      {{"-tx"}, Kind::kUnknownShorthand, "x", 'x'},
      {{"-xt"}, Kind::kUnknownShorthand, "xt", 'x'},
      {{"--config"}, Kind::kMissingValue, "--config", 0},
      {{"---x"}, Kind::kBadSyntax, "---x", 0},
      {{"--=x"}, Kind::kBadSyntax, "--=x", 0},
      {{"-t=maybe"}, Kind::kInvalidValue, "maybe", 't'},
      {{"--toggle="}, Kind::kInvalidValue, "", 0},
  };
  for (const auto& c : cases) {
    clitest::Tree tree;
    cli::ParsedFlags parsed = tree.root.parseFlags(c.args);
    ASSERT_FALSE(parsed.ok()) << c.args[0];
    EXPECT_EQ(parsed.error->kind, c.kind) << c.args[0];
    EXPECT_EQ(parsed.error->word, c.word) << c.args[0];
    EXPECT_EQ(parsed.error->letter, c.letter) << c.args[0];
  }
}

// The layout of help and usage text.

#include "cli/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "tree.h"

namespace {

void noop(cli::Command&, const std::vector<std::string>&) {}

// The tree's long text ends in two newlines, yet one blank line stands before "Usage:", so
// trailing white space is cut before the usage is joined on. Flags are listed by name, and their
// descriptions start three columns after the widest entry, "--config string".
const char kRootHelp[] = R"(Root long text
second line

Usage:
  prog [command]

Available Commands:
  add         Add something
  help        Help about any command
  load        Load something

Flags:
      --config string   config file
  -h, --help            help for prog
  -t, --toggle          Toggle it

Use "prog [command] --help" for more information about a command.
)";

// The root's "config" is persistent and so appears under "Global Flags"; "toggle" is local to the
// root and is absent. Each section is aligned by itself, so "--help" is not pushed out to the
// column that "--config string" needs.
const char kAddHelp[] = R"(Add long text

Usage:
  prog add [flags]

Flags:
  -h, --help   help for add

Global Flags:
      --config string   config file
)";

const char kHelpHelp[] = R"(Help provides help for any command in the application.
Simply type prog help [path to command] for full details.

Usage:
  prog help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
      --config string   config file
)";

// After an unknown topic the root never had the help flag attached; the column stays put.
const char kRootUsageWithoutHelpFlag[] = R"(Usage:
  prog [command]

Available Commands:
  add         Add something
  help        Help about any command
  load        Load something

Flags:
      --config string   config file
  -t, --toggle          Toggle it

Use "prog [command] --help" for more information about a command.
)";

TEST(Help, OfTheRootThroughFlagBareAndCommand) {
  // The empty argument list gives help because the tree's root has no run function.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-h"}, {"--help"}, {"help"}}) {
    clitest::Tree tree;
    tree.run(args);
    EXPECT_EQ(tree.out.text(), kRootHelp);
    EXPECT_EQ(tree.err.text(), "");
  }
}

TEST(Help, OfASubcommand) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"add", "--help"}, {"help", "add"}}) {
    clitest::Tree tree;
    tree.run(args);
    EXPECT_EQ(tree.out.text(), kAddHelp);
  }
}

TEST(Help, OfTheHelpCommand) {
  clitest::Tree tree;
  tree.run({"help", "help"});
  EXPECT_EQ(tree.out.text(), kHelpHelp);
}

TEST(Help, UnknownTopicUsageLacksTheHelpFlag) {
  clitest::Tree tree;
  tree.run({"help", "nosuch"});
  // The usage goes to the error output here, while the help that was asked for above goes to the
  // normal one.
  EXPECT_EQ(tree.err.text(),
            std::string("Unknown help topic [`nosuch`]\n") + kRootUsageWithoutHelpFlag);
}

TEST(Help, FlagErrorOnTheRootShowsTheHelpFlag) {
  clitest::Tree tree;
  tree.run({"--nosuch"});
  std::string usage = kRootHelp;
  // Dropping everything before "Usage:" leaves the usage part of the root help. The expected
  // message adds one more newline after it, so the error ends in a blank line.
  usage = usage.substr(usage.find("Usage:"));
  EXPECT_EQ(tree.err.text(), "Error: unknown flag: --nosuch\n" + usage + "\n");
}

TEST(Layout, LongNamesWidenTheirColumns) {
  clitest::Tree tree;
  cli::Command longer{"a-very-long-name", "Long one", "", noop};
  tree.root.addCommand(longer);
  std::string wide;
  // This widens only the section of local flags: the expected "Global Flags" below keep their
  // narrow column.
  tree.add.localFlags().addText("a-much-longer-flag", &wide, "", "wide flag");
  // A true default is printed as "(default true)", whereas the false default of "toggle" leaves no
  // note in the root help.
  tree.add.localFlags().addBool("verbose", 'v', true, "talk more");
  tree.run({"help", "add"});
  EXPECT_EQ(tree.out.text(), R"(Add long text

Usage:
  prog add [flags]

Flags:
      --a-much-longer-flag string   wide flag
  -h, --help                        help for add
  -v, --verbose                     talk more (default true)

Global Flags:
      --config string   config file
)");
  // The name has 16 characters, so "add" is padded to 16 and one space follows. With short names
  // the column is 11 wide, as in the root help.
  EXPECT_NE(cli::usageText(tree.root).find("\n  a-very-long-name Long one\n  add              Add"),
            std::string::npos);
}

TEST(Layout, TextDefaultIsShownQuoted) {
  cli::Command root{"solo", "Short only", "", noop};
  std::string where;
  root.localFlags().addText("where", &where, "/tmp/x", "where to go");
  // No execution takes place in this test, so the help flag has to be attached by hand before the
  // text is made.
  root.attachHelpFlag();
  EXPECT_EQ(cli::helpText(root), R"(Short only

Usage:
  solo [flags]

Flags:
  -h, --help           help for solo
      --where string   where to go (default "/tmp/x")
)");
}

TEST(Layout, RunnableRootWithoutSubcommandsGetsNoHelpCommand) {
  cli::Command root{"solo", "", "Solo.  \n\n",
                    [](cli::Command& c, const std::vector<std::string>& a) {
                      c.out().write("ran " + std::to_string(a.size()));
                    }};
  cli::StringOutput out, err;
  root.setOutput(out, err);
  // With a run function and no subcommands, "help" is an ordinary argument: the function is run
  // and counts one argument.
  EXPECT_TRUE(root.execute(std::vector<std::string>{"help"}).ok());
  EXPECT_EQ(out.text(), "ran 1");
  EXPECT_EQ(root.findCommand("help"), nullptr);
  // The help flag is listed although the test never attaches it, because execute() did. The blanks
  // and newlines after "Solo." are cut.
  EXPECT_EQ(cli::helpText(root),
            "Solo.\n\nUsage:\n  solo [flags]\n\nFlags:\n  -h, --help   help for solo\n");
}

TEST(Layout, RunnableGroupShowsBothUsageLines) {
  cli::Command root{"grp", "", "Group", noop};
  cli::Command sub{"sub [thing]", "A sub", "", noop};
  root.addCommand(sub);
  // Neither execute() nor attachHelpFlag() was called, so there is no "Flags" section and no help
  // command. The list shows "sub", the first word of "sub [thing]".
  EXPECT_EQ(cli::usageText(root),
            "Usage:\n  grp\n  grp [command]\n\nAvailable Commands:\n  sub         A sub\n\n"
            "Use \"grp [command] --help\" for more information about a command.\n");
  EXPECT_EQ(cli::usageText(sub), "Usage:\n  grp sub [thing]\n");
}

TEST(Layout, HelpFlagLosesItsShorthandWhenTaken) {
  cli::Command root{"db", "", "Db", noop};
  std::string host;
  root.localFlags().addText("host", &host, "", "host name", 'h');
  root.attachHelpFlag();
  // Six spaces fill the place of the missing "-h, ", which keeps the long names in one column.
  EXPECT_NE(cli::usageText(root).find("      --help          help for db"), std::string::npos);
}

}  // namespace

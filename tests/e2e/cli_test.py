"""The command line of the real binary: help, usage, errors, their streams and exit statuses,
and which command lines run the initializer (it builds the directory tree under HOME)."""

import os
import shutil
import subprocess
import unittest

from harness import HomeTestCase, clean_env, run, tree

TREE = [".mirth-lantern", ".mirth-lantern/config", ".mirth-lantern/config/config.toml",
        ".mirth-lantern/hosts", ".mirth-lantern/logs"]

# The three placeholder lines of every long description are free text; outputs are compared with
# them folded into this one line.
PLACEHOLDER = "(placeholder)\n"

ROOT_USAGE_HEAD = """Usage:
  mirth-lantern [command]

Available Commands:
  add         A brief description of your command
  help        Help about any command
  load        A brief description of your command

Flags:
      --config string   config file (default is $HOME/.mirth-lantern.toml)
"""
HELP_FLAG_LINE = "  -h, --help            help for mirth-lantern\n"
ROOT_USAGE_TAIL = """  -t, --toggle          Help message for toggle

Use "mirth-lantern [command] --help" for more information about a command.
"""
ROOT_USAGE = ROOT_USAGE_HEAD + HELP_FLAG_LINE + ROOT_USAGE_TAIL
ROOT_USAGE_WITHOUT_HELP_FLAG = ROOT_USAGE_HEAD + ROOT_USAGE_TAIL

ROOT_HELP = ("A longer description that spans multiple lines and likely contains\n"
             "examples and usage of using your application. For example:\n"
             "\n" + PLACEHOLDER + "\n" + ROOT_USAGE)


def sub_usage(name):
    return f"""Usage:
  mirth-lantern {name} [flags]

Flags:
  -h, --help   help for {name}

Global Flags:
      --config string   config file (default is $HOME/.mirth-lantern.toml)
"""


def sub_help(name):
    return ("A longer description that spans multiple lines and likely contains examples\n"
            "and usage of using your command. For example:\n"
            "\n" + PLACEHOLDER + "\n" + sub_usage(name))


HELP_HELP = """Help provides help for any command in the application.
Simply type mirth-lantern help [path to command] for full details.

Usage:
  mirth-lantern help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
      --config string   config file (default is $HOME/.mirth-lantern.toml)
"""


def fold_placeholder(text):
    """Replaces lines 4 to 6 of a long description (three non-empty lines between two empty
    ones) by PLACEHOLDER; other text is returned as it is."""
    if not text.startswith("A longer description"):
        return text
    lines = text.split("\n")
    if len(lines) < 7 or lines[2] != "" or lines[6] != "" or not all(lines[3:6]):
        return text
    return "\n".join(lines[:3] + [PLACEHOLDER.rstrip("\n")] + lines[6:])


def unknown_command(word_quoted, suggestions=()):
    message = f'unknown command "{word_quoted}" for "mirth-lantern"'
    if suggestions:
        message += "\n\nDid you mean this?\n" + "".join(f"\t{s}\n" for s in suggestions)
    return message


class CliTest(HomeTestCase):
    def call(self, *args, **kwargs):
        result = run(list(args), self.home, **kwargs)
        return (fold_placeholder(result.stdout.decode("utf-8", "surrogateescape")),
                result.stderr.decode("utf-8", "surrogateescape"), result.returncode)

    def expect(self, args, stdout, stderr="", status=0, initializer=False):
        with self.subTest(args=args):
            shutil.rmtree(os.path.join(self.home, ".mirth-lantern"), ignore_errors=True)
            self.assertEqual(self.call(*args), (stdout, stderr, status))
            self.assertEqual(tree(self.home), TREE if initializer else [])

    def expect_flag_error(self, args, message, usage):
        self.expect(args, message + "\n", "Error: " + message + "\n" + usage + "\n", 1)

    def expect_unknown_command(self, args, message):
        self.expect(args, message + "\n",
                    "Error: " + message + "\nRun 'mirth-lantern --help' for usage.\n", 1)

    def test_root_help_without_the_initializer(self):
        for args in ([], ["--help"], ["-h"], ["--config", "some/path"], ["-t"], ["--toggle=true"],
                     ["--toggle=0"], ["-t=F"], ["--config="], ["-h", "add"], ["--help", "add"],
                     ["-th"], ["--", "add"]):
            self.expect(args, ROOT_HELP)

    def test_subcommand_help_through_the_flag_without_the_initializer(self):
        for name in ("add", "load"):
            for args in ([name, "--help"], [name, "-h"], [name, "x", "-h", "y"],
                         ["--config", "p", name, "--help"]):
                self.expect(args, sub_help(name))
        # The flag belongs to the selected command, which is help itself.
        self.expect(["help", "add", "--help"], HELP_HELP)

    def test_help_command_runs_the_initializer_first(self):
        self.expect(["help"], ROOT_HELP, initializer=True)
        self.expect(["help", "add"], sub_help("add"), initializer=True)
        self.expect(["help", "load"], sub_help("load"), initializer=True)
        self.expect(["help", "add", "more"], sub_help("add"), initializer=True)
        self.expect(["help", "help"], HELP_HELP, initializer=True)

    def test_unknown_help_topic_goes_to_standard_error_with_status_0(self):
        self.expect(["help", "nosuch"], "",
                    "Unknown help topic [`nosuch`]\n" + ROOT_USAGE_WITHOUT_HELP_FLAG,
                    initializer=True)
        self.expect(["help", "a b", "x`y"], "",
                    'Unknown help topic [`a b` "x`y"]\n' + ROOT_USAGE_WITHOUT_HELP_FLAG,
                    initializer=True)

    def test_initializer_output_precedes_help_only_through_the_help_command(self):
        run(["load"], self.home)
        user_file = os.path.join(self.home, ".mirth-lantern/config/.config.toml")
        with open(user_file, "w") as f:
            f.write("loglevel = \"warn\"\n")
        announce = "Using config file: " + user_file + "\n"
        out, err, status = self.call("help")
        self.assertEqual((out[:len(announce)], fold_placeholder(out[len(announce):]), err, status),
                         (announce, ROOT_HELP, "", 0))
        self.assertEqual(self.call("--help"), (ROOT_HELP, "", 0))
        self.assertEqual(self.call("add", "--help"), (sub_help("add"), "", 0))

    def test_load(self):
        self.expect(["load"], "load called\n", initializer=True)
        self.expect(["load", "one", "two"], "load called\n", initializer=True)
        self.expect(["load", "--", "-x"], "load called\n", initializer=True)
        self.expect(["load", "-", ""], "load called\n", initializer=True)

    def test_config_value_reaches_the_command_line_before_the_run(self):
        # --config hands the path to the settings step; load itself still just reports.
        out, err, status = self.call("--config", os.path.join(self.home, "none.toml"), "load")
        self.assertEqual((out.splitlines()[-1:], status), (["load called"], 0))

    def test_unknown_commands(self):
        self.expect_unknown_command(["ad"], unknown_command("ad", ["add", "load"]))
        self.expect_unknown_command(["ADD"], unknown_command("ADD", ["add"]))
        self.expect_unknown_command(["hel"], unknown_command("hel"))
        self.expect_unknown_command(["a"], unknown_command("a", ["add"]))
        self.expect_unknown_command(["l"], unknown_command("l", ["load"]))
        self.expect_unknown_command(["ld"], unknown_command("ld", ["add", "load"]))
        self.expect_unknown_command(["foo"], unknown_command("foo"))
        self.expect_unknown_command(["--toggle", "false"], unknown_command("false"))
        self.expect_unknown_command(["no such"], unknown_command("no such"))
        self.expect_unknown_command(['q"b\\s'], unknown_command('q\\"b\\\\s'))
        self.expect_unknown_command(["x\ty\x1b"], unknown_command("x\\ty\\x1b"))

    def test_the_worked_unknown_command_example_exactly(self):
        self.assertEqual(self.call("ad"), (
            'unknown command "ad" for "mirth-lantern"\n\nDid you mean this?\n\tadd\n\tload\n\n',
            'Error: unknown command "ad" for "mirth-lantern"\n\nDid you mean this?\n\tadd\n'
            "\tload\n\nRun 'mirth-lantern --help' for usage.\n", 1))

    def test_flag_errors(self):
        add = sub_usage("add")
        self.expect_flag_error(["add", "--nosuch"], "unknown flag: --nosuch", add)
        self.expect_flag_error(["add", "--nosuch=value"], "unknown flag: --nosuch", add)
        self.expect_flag_error(["add", "-t"], "unknown shorthand flag: 't' in -t", add)
        self.expect_flag_error(["-t", "add"], "unknown shorthand flag: 't' in -t", add)
        self.expect_flag_error(["load", "-xy"], "unknown shorthand flag: 'x' in -xy",
                               sub_usage("load"))
        self.expect_flag_error(["load", "--config"], "flag needs an argument: --config",
                               sub_usage("load"))
        self.expect_flag_error(["add", "---x"], "bad flag syntax: ---x", add)
        self.expect_flag_error(["add", "--=x"], "bad flag syntax: --=x", add)
        self.expect_flag_error(["help", "--nosuch"], "unknown flag: --nosuch", sub_usage("help")
                               .replace("mirth-lantern help [flags]",
                                        "mirth-lantern help [command] [flags]"))
        # On the root the usage block has the help flag line.
        self.expect_flag_error(["--config"], "flag needs an argument: --config", ROOT_USAGE)
        self.expect_flag_error(["-tx"], "unknown shorthand flag: 'x' in -x", ROOT_USAGE)
        self.expect_flag_error(["--toggle=maybe"],
                               'invalid argument "maybe" for "-t, --toggle" flag: parseBool: '
                               'parsing "maybe": invalid syntax', ROOT_USAGE)
        self.expect_flag_error(["add", "-h=no"],
                               'invalid argument "no" for "-h, --help" flag: parseBool: '
                               'parsing "no": invalid syntax', add)
        # "-t=" takes the empty value behind the equals sign, just as "--toggle=" does.
        empty = ('invalid argument "" for "-t, --toggle" flag: parseBool: parsing "": '
                 'invalid syntax')
        for args in (["--toggle="], ["-t="], ["-ht="]):
            self.expect_flag_error(args, empty, ROOT_USAGE)

    def test_a_dash_and_one_character_takes_the_next_word(self):
        # Characters, not bytes: "-é" (two bytes) takes "load" as its value like "-x" does, so
        # no command is selected and the root's usage follows the error.
        self.expect_flag_error(["-x", "load"], "unknown shorthand flag: 'x' in -x", ROOT_USAGE)
        self.expect_flag_error(["-é", "load"], "unknown shorthand flag: '\\xc3' in -é",
                               ROOT_USAGE)
        # Three characters are a group of letters that takes nothing: "load" is the command.
        self.expect_flag_error(["-é", "load"], "unknown shorthand flag: 'e' in -é",
                               sub_usage("load"))

    def test_the_worked_flag_error_example_exactly(self):
        self.assertEqual(self.call("add", "--nosuch"), (
            "unknown flag: --nosuch\n",
            "Error: unknown flag: --nosuch\nUsage:\n  mirth-lantern add [flags]\n\nFlags:\n"
            "  -h, --help   help for add\n\nGlobal Flags:\n      --config string   config file "
            "(default is $HOME/.mirth-lantern.toml)\n\n", 1))

    def test_another_program_file_name_still_says_mirth_lantern(self):
        other = os.path.join(self.home, "bin", "renamed-tool")
        os.makedirs(os.path.dirname(other))
        shutil.copy(os.environ["MIRTH_BINARY"], other)
        for argv0 in (other, "whatever"):
            with self.subTest(argv0=argv0):
                def call(*args):
                    result = subprocess.run([argv0] + list(args), executable=other,
                                            env=clean_env(self.home), stdin=subprocess.DEVNULL,
                                            capture_output=True, timeout=20)
                    return (fold_placeholder(result.stdout.decode()), result.stderr.decode(),
                            result.returncode)
                self.assertEqual(call("--help"), (ROOT_HELP, "", 0))
                self.assertEqual(call("help", "load")[0], sub_help("load"))
                message = unknown_command("nope")
                self.assertEqual(call("nope"), (
                    message + "\n",
                    "Error: " + message + "\nRun 'mirth-lantern --help' for usage.\n", 1))

    def test_odd_words_never_crash(self):
        for args in ([""], ["", "", ""], ["-"], ["--"], ["x" * 100000], ["\udcff\udcfe"],
                     ["-\udcff"], ["--="], ["-="], ["help", "\udcff"], ["-t"] * 5000,
                     ["help"] * 2000, ["load", "\x7f", "'\"`\\"]):
            with self.subTest(args=args[:3]):
                result = run(args, self.home)
                self.assertIn(result.returncode, (0, 1))
                self.assertTrue(result.stdout or result.stderr)


if __name__ == "__main__":
    unittest.main()

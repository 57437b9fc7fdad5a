"""What installing gives: the manual page, bash completion, and the Debian package."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY, HomeTestCase, clean_env, run

SOURCE = os.environ.get("MIRTH_SOURCE_DIR", "")
BUILD = os.environ.get("MIRTH_BUILD_DIR", "")
MAN_PAGE = os.path.join(SOURCE, "docs", "mirth-lantern.1")
COMPLETION = os.path.join(SOURCE, "docs", "mirth-lantern.bash")


def help_of(home, *command):
    return run(list(command) + ["--help"], home).stdout.decode()


def flags_in(help_text):
    return set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text.split("Usage:", 1)[1]))


def commands_in(help_text):
    block = help_text.split("Available Commands:", 1)[1].split("\n\n", 1)[0]
    return {line.split()[0] for line in block.strip().splitlines()}


class ManualPageTest(HomeTestCase):
    def test_every_command_and_flag_the_binary_knows_is_in_the_manual(self):
        with open(MAN_PAGE) as f:
            # Roff escapes dashes; the text a reader sees has plain ones.
            page = f.read().replace("\\-", "-")
        root = help_of(self.home)
        commands = commands_in(root)
        self.assertEqual(commands, {"add", "help", "load"})
        known = flags_in(root)
        for command in commands:
            self.assertRegex(page, rf"\.B {command}\b", command)
            known |= flags_in(help_of(self.home, command))
        self.assertTrue({"--config", "--help", "-h", "--toggle", "-t"} <= known, known)
        for flag in known:
            self.assertIn(flag, page, flag)


class CompletionTest(HomeTestCase):
    def complete(self, line):
        """Candidates bash offers for `line`, completing its last word."""
        bindir = tempfile.mkdtemp(prefix="mirth-bin-")
        self.addCleanup(shutil.rmtree, bindir, True)
        os.symlink(BINARY, os.path.join(bindir, "mirth-lantern"))
        script = (f"source {COMPLETION}\n"
                  f"read -ra COMP_WORDS <<< {line!r}\n"
                  f"[[ {line!r} == *' ' ]] && COMP_WORDS+=('')\n"
                  "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                  "_mirth_lantern\n"
                  "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        env = clean_env(self.home, PATH=bindir + ":" + os.environ["PATH"])
        out = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], env=env,
                             capture_output=True, text=True, timeout=20).stdout
        return sorted(filter(None, out.split("\n")))

    def test_candidates(self):
        cases = [
            ("mirth-lantern ", ["add", "help", "load"]),
            ("mirth-lantern l", ["load"]),
            ("mirth-lantern add --", ["--config", "--help"]),
            ("mirth-lantern --c", ["--config"]),
        ]
        for line, expected in cases:
            self.assertEqual(self.complete(line), expected, line)
        self.assertEqual(os.listdir(self.home), [], "completion must create nothing")

    def test_the_completion_command_stays_hidden(self):
        self.assertNotIn("__complete", help_of(self.home))
        result = run(["__complet"], self.home)
        self.assertNotIn("__complete", result.stderr.decode())


@unittest.skipUnless(os.geteuid() == 0, "installing a Debian package needs root")
class DebianPackageTest(HomeTestCase):
    def test_package_installs_works_and_removes_cleanly(self):
        out = tempfile.mkdtemp(prefix="mirth-deb-")
        self.addCleanup(shutil.rmtree, out, True)
        made = subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                               "-B", out], capture_output=True, text=True, timeout=300)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        [deb] = glob.glob(os.path.join(out, "*.deb"))
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True,
                                text=True).stdout
        self.assertIn("ncurses-bin", fields)

        installed = subprocess.run(["dpkg", "-i", deb], capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        try:
            self.assertEqual(shutil.which("mirth-lantern"), "/usr/bin/mirth-lantern")
            result = subprocess.run(["mirth-lantern", "load"], env=clean_env(self.home),
                                    capture_output=True, timeout=20)
            self.assertEqual(result.stdout, b"load called\n")
            where = subprocess.run(["man", "-w", "mirth-lantern"], capture_output=True, text=True)
            self.assertEqual(where.returncode, 0, where.stderr)
            self.assertTrue(os.path.exists(
                "/usr/share/bash-completion/completions/mirth-lantern"))
        finally:
            removed = subprocess.run(["dpkg", "-r", "mirth-lantern"], capture_output=True,
                                     text=True)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertFalse(os.path.exists("/usr/bin/mirth-lantern"))
        self.assertFalse(glob.glob("/usr/share/man/man1/mirth-lantern.1*"))


if __name__ == "__main__":
    unittest.main()

"""The per-user directory tree, built before a command runs."""

import os
import stat
import subprocess
import unittest

from harness import HomeTestCase, clean_env, run, tree

TREE = [".mirth-lantern", ".mirth-lantern/config", ".mirth-lantern/hosts", ".mirth-lantern/logs"]
UNPRIVILEGED = "nobody"


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class DirectoryTreeTest(HomeTestCase):
    def dirs(self):
        return [p for p in tree(self.home) if os.path.isdir(os.path.join(self.home, p))]

    def test_fresh_home_gets_the_whole_tree_silently(self):
        result = run(["load"], self.home, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"load called\n")
        self.assertEqual(self.dirs(), TREE)
        for path in TREE:
            self.assertEqual(mode(os.path.join(self.home, path)), 0o750, path)

    def test_existing_tree_is_left_alone_and_only_missing_parts_made(self):
        run(["load"], self.home)
        hosts = os.path.join(self.home, ".mirth-lantern/hosts")
        os.rmdir(hosts)
        marker = os.path.join(self.home, ".mirth-lantern/logs/keep")
        open(marker, "w").close()
        result = run(["load"], self.home)
        self.assertEqual(result.stdout, b"load called\n")
        self.assertTrue(os.path.isdir(hosts))
        self.assertTrue(os.path.exists(marker))

    def test_missing_home_is_created_with_its_parents(self):
        home = os.path.join(self.home, "not", "yet")
        result = run(["load"], home, env=clean_env(home))
        self.assertEqual(result.returncode, 0)
        self.assertTrue(os.path.isdir(os.path.join(home, ".mirth-lantern/config")))

    def test_trailing_slash_in_home_names_the_same_tree(self):
        result = run(["load"], self.home, env=clean_env(self.home + "/"))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.dirs(), TREE)

    def test_a_file_in_the_way_is_passed_over_silently(self):
        open(os.path.join(self.home, ".mirth-lantern"), "w").close()
        result = run(["load"], self.home)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"load called\n")
        self.assertEqual(tree(self.home), [".mirth-lantern"])

    def test_home_pointing_at_a_file(self):
        path = os.path.join(self.home, "plain")
        open(path, "w").close()
        result = run(["load"], path, env=clean_env(path))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"load called\n")

    def test_unwritable_home_fails_with_the_two_lines(self):
        home = os.path.join(self.home, "locked")
        os.mkdir(home, 0o555)
        result = run(["load"], home, env=clean_env(home), user=UNPRIVILEGED)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            result.stdout.decode(),
            "error occurred writing config files, may not have correct permissions\n"
            f"mkdir {home}/.mirth-lantern: permission denied\n")
        self.assertEqual(os.listdir(home), [])

    def test_unset_home_falls_back_to_the_account_entry(self):
        # As root the account entry is root's home; run in a scratch HOME-less environment and
        # check the tree lands where the account database says.
        entry = subprocess.run(["getent", "passwd", str(os.getuid())], capture_output=True,
                               text=True).stdout.strip().split(":")
        account_home = entry[5]
        existed = os.path.exists(os.path.join(account_home, ".mirth-lantern"))
        result = run(["load"], self.home, env=clean_env(self.home, HOME=None))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(os.path.isdir(os.path.join(account_home, ".mirth-lantern/logs")))
        if not existed:
            subprocess.run(["rm", "-rf", os.path.join(account_home, ".mirth-lantern")])

    def test_failed_home_lookup_prints_why_and_exits_with_one(self):
        # No HOME and no account tool to ask: the lookup's error on standard output, nothing
        # created, status 1, for each command that builds the tree.
        for args in (["load"], ["add"], ["help"]):
            with self.subTest(args=args):
                result = run(args, self.home, env=clean_env(self.home, HOME=None,
                                                            PATH="/nonexistent"))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, b"exec: getent: no such file or directory\n", b""))
                self.assertEqual(tree(self.home), [])

    def test_help_flag_creates_nothing(self):
        for args in (["--help"], [], ["add", "--help"], ["-t"]):
            result = run(args, self.home)
            self.assertEqual(result.returncode, 0, args)
            self.assertEqual(tree(self.home), [], args)


if __name__ == "__main__":
    unittest.main()

"""What the manual page and the README promise, held to what the binary does: every exit status
the page names, each for every cause it gives, and what a settings file that took effect (or
did not) shows."""

import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from harness import BINARY, HomeTestCase, as_user, clean_env, run

SOURCE = os.environ.get("MIRTH_SOURCE_DIR", "")
MAN_PAGE = os.path.join(SOURCE, "docs", "mirth-lantern.1")
README = os.path.join(SOURCE, "README.md")
USING = b"Using config file: "


def page_section(name):
    """The roff text of one section of the manual page, dashes unescaped."""
    with open(MAN_PAGE) as f:
        page = f.read().replace("\\-", "-")
    return page.split(f"\n.SH {name}\n", 1)[1].split("\n.SH ", 1)[0]


def exit_statuses():
    """The page's EXIT STATUS section as {status: its paragraph as one line of text}."""
    found = {}
    for entry in page_section("EXIT STATUS").split(".TP\n")[1:]:
        head, _, body = entry.partition("\n")
        words = [re.sub(r"^\.[A-Z]+ ", "", line) for line in body.splitlines()]
        found[int(head.removeprefix(".B "))] = " ".join(words)
    return found


def run_on_pty(args, env, timeout=20):
    """Runs the binary with `args` on a fresh pseudo-terminal that is its controlling
    terminal, presses Ctrl-C once the form shows (if it does), and returns (status, stdout,
    stderr) with the streams apart from the terminal."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([BINARY] + args, stdin=slave, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, preexec_fn=take_terminal)
    os.close(slave)
    seen, sent = b"", False
    deadline = time.time() + timeout
    try:
        while time.time() < deadline and proc.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    seen += os.read(master, 65536)
                except OSError:  # EIO: the program has let go of the terminal
                    pass
            if not sent and b"define" in seen:
                time.sleep(0.2)
                os.write(master, b"\x03")
                sent = True
        out, err = proc.communicate(timeout=max(1, deadline - time.time()))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    return proc.returncode, out, err


class StubbedTestCase(HomeTestCase):
    """A fresh HOME, and a directory of stub helper programs put first in PATH."""

    def setUp(self):
        super().setUp()
        self.stubs = tempfile.mkdtemp(prefix="mirth-stubs-")
        self.addCleanup(shutil.rmtree, self.stubs, True)

    def stub(self, name, script):
        path = os.path.join(self.stubs, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, 0o755)

    def env(self, **extra):
        path = self.stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        return clean_env(self.home, **{"PATH": path, "TERM": "xterm-256color", "LANG": "C.UTF-8",
                                       "LC_ALL": None, "LC_CTYPE": None, **extra})


# Every cause of each exit status as the page gives it: (status, words of the page's paragraph
# for that status that name the cause, how the case is run, what it sets up, what the account
# database answers, and the stream and text that show it). "pty" runs `add` on a terminal and presses Ctrl-C
# in the form, which leaves every field empty, so each is logged.
ACCOUNT = 'echo "user:x:0:0::{home}:/bin/sh"'
STATUS_CASES = [
    (0, "The command ran", "plain", ["load"], {}, None, ("out", b"load called")),
    (0, "help was printed", "plain", ["help"], {}, None, ("out", b"Usage:")),
    (0, "help was printed", "plain", ["add", "--help"], {}, None, ("out", b"Usage:")),
    (1, "A command-line error", "plain", ["nosuch"], {}, None, ("err", b'Error: unknown command "nosuch"')),
    (1, "A command-line error", "plain", ["add", "-t"], {}, None, ("err", b"Error: unknown shorthand flag")),
    (1, "the home directory could not be found", "plain", ["load"], {"HOME": None},
     "exit 2", ("out", b"exit status 2\n")),
    (1, "the directory tree could not be made", "plain", ["load"],
     {"HOME": "/proc/mirth-nowhere"}, None, ("out", b"mkdir /proc/mirth-nowhere")),
    (1, "HOME is unset or empty", "pty", ["add"], {"HOME": None}, ACCOUNT,
     ("err", b"$HOME is not defined")),
    (1, "HOME is unset or empty", "pty", ["add"], {"HOME": ""}, ACCOUNT,
     ("err", b"$HOME is not defined")),
    (0, "The command ran", "pty", ["add"], {}, None, ("out", b"blank value provided")),
    (2, "no terminal description for TERM", "pty", ["add"],
     {"TERM": "mirth-no-such-terminal"}, None, ("err", b"panic: ")),
    (2, "a character set that is not supported", "pty", ["add"],
     {"LC_ALL": "en_US.ISO-8859-1"}, None, ("err", b"panic: ")),
    (2, "no controlling terminal", "setsid", ["add"], {}, None, ("err", b"panic: ")),
]


class ExitStatusTest(StubbedTestCase):
    def test_the_page_names_every_status_and_cause_that_occurs(self):
        page = exit_statuses()
        self.assertEqual(sorted(page), sorted({case[0] for case in STATUS_CASES}))
        for status, cause, *_ in STATUS_CASES:
            self.assertIn(cause, page[status], f"status {status}")

    def test_each_cause_gives_its_status(self):
        for status, cause, how, args, env, getent, shown in STATUS_CASES:
            with self.subTest(status=status, cause=cause, args=args, env=env):
                shutil.rmtree(self.home)
                os.mkdir(self.home)
                # The account database answers with a home of the test's own; "exit 2" is an
                # account database that fails.
                self.stub("getent", (getent or "exit 2").format(home=self.home))
                full_env = self.env(**env)
                if how == "pty":
                    code, out, err = run_on_pty(args, full_env)
                else:
                    result = subprocess.run(
                        (["setsid", "-w"] if how == "setsid" else []) + [BINARY] + args,
                        env=full_env, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
                    code, out, err = result.returncode, result.stdout, result.stderr
                self.assertEqual(code, status, (out, err))
                stream, text = shown
                self.assertIn(text, out if stream == "out" else err)

    def test_a_home_the_user_cannot_write_gives_status_1(self):
        os.chmod(self.home, 0o555)
        result = subprocess.run(as_user("nobody", [BINARY, "load"]), env=self.env(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"may not have correct permissions", result.stdout)
        self.assertIn("the directory tree could not be made", exit_statuses()[1])


class SettingsFileShownTest(HomeTestCase):
    """What the README and the page tell a user to look for: the one line that names the file
    read, and silence for every other outcome."""

    def config(self, name):
        return os.path.join(self.home, ".mirth-lantern", "config", name)

    def put(self, name, text):
        os.makedirs(os.path.dirname(self.config(name)), exist_ok=True)
        with open(self.config(name), "w") as f:
            f.write(text)

    def test_the_line_names_the_file_read_and_its_absence_means_none(self):
        cases = [
            # (files put there, the one announced, or None)
            ({}, None),
            ({".config.yaml": "loglevel: info\n"}, ".config.yaml"),
            ({".config.json": '{"loglevel": "info"}', ".config.yaml": "loglevel: info\n"},
             ".config.json"),
            # The search stops at the first file: a broken one hides a good one, silently.
            ({".config.json": "{broken", ".config.yaml": "loglevel: info\n"}, None),
            ({".config.toml": "= nothing\n"}, None),
            ({"config.yaml": "loglevel: info\n"}, None),  # no leading dot: no candidate
        ]
        for files, announced in cases:
            with self.subTest(files=files):
                shutil.rmtree(os.path.join(self.home, ".mirth-lantern"), ignore_errors=True)
                for name, text in files.items():
                    self.put(name, text)
                result = run(["load"], self.home)
                want = b"load called\n"
                if announced:
                    want = USING + self.config(announced).encode() + b"\n" + want
                self.assertEqual((result.stdout, result.stderr), (want, b""))

    def test_the_documents_give_the_search_order_and_say_problems_are_silent(self):
        with open(README) as f:
            readme = f.read()
        page = page_section("FILES").replace("\n", " ")
        for name, text in (("README", readme), ("page", page)):
            for said in ("Using config file:", "silent", "stops at the first", "hides"):
                self.assertTrue(said in text, f"{name} does not say {said!r}")


if __name__ == "__main__":
    unittest.main()

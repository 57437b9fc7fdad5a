"""The README's own commands as a new user types them, on a copy of the tree: `scripts/run`
shows the build as the build tool does and says when the program starts, and leaves the
program's standard output to the program."""

import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ.get("MIRTH_SOURCE_DIR", "")
BUILD_TIMEOUT = 900


def copy_of_tree(test):
    """The source tree without its build folders and history, in a fresh folder."""
    if not SOURCE:
        test.skipTest("MIRTH_SOURCE_DIR is not set")
    work = tempfile.mkdtemp(prefix="mirth-tree-")
    test.addCleanup(shutil.rmtree, work, True)
    tree = os.path.join(work, "tree")
    shutil.copytree(SOURCE, tree, symlinks=True,
                    ignore=shutil.ignore_patterns("build", "build-*", ".git"))
    return tree


def on_pty(command, env, cwd, timeout):
    """Runs `command` with standard output and standard error on one pseudo-terminal; returns
    (exit status, every byte it wrote there)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execvpe(command[0], command, env)
        finally:
            os._exit(127)
    seen = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # EIO: every writer has gone
                break
            if not chunk:
                break
            seen += chunk
    finally:
        if time.monotonic() >= deadline:
            os.kill(pid, 9)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    return os.waitstatus_to_exitcode(status), seen


class RunScriptTest(unittest.TestCase):
    def test_the_build_shows_its_progress_and_the_start_is_announced(self):
        tree = copy_of_tree(self)
        home = tempfile.mkdtemp(prefix="mirth-e2e-")
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(os.environ, HOME=home, TERM="xterm-256color")
        env.pop("NINJA_STATUS", None)
        status, seen = on_pty([os.path.join(tree, "scripts", "run"), "load"], env, tree,
                              BUILD_TIMEOUT)
        self.assertEqual(status, 0, seen[-2000:])
        # On a terminal ninja draws its one status line: each step over the last, erased to the
        # end of the line.
        self.assertRegex(seen, rb"\r\[\d+/\d+\] [^\r\n]*\x1b\[K", seen[-2000:])
        starting = seen.index(b"starting: mirth-lantern load")
        self.assertGreater(seen.index(b"load called"), starting)

        # Off a terminal (and built already): standard output is the program's alone, and
        # standard error says what happened before it.
        result = subprocess.run([os.path.join(tree, "scripts", "run"), "load", "extra"],
                                env=env, cwd=tree, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=BUILD_TIMEOUT)
        self.assertEqual((result.returncode, result.stdout), (0, b"load called\n"),
                         result.stderr)
        self.assertRegex(result.stderr,
                         rb"^building .*/build/src/mirth-lantern \(log: .*build\.log\)\n"
                         rb"built in \d+ s; starting: mirth-lantern load extra\n$")

    def test_a_failed_build_shows_the_log_and_runs_nothing(self):
        tree = copy_of_tree(self)
        with open(os.path.join(tree, "CMakeLists.txt"), "a") as f:
            f.write('\nmessage(FATAL_ERROR "mirth-broken-on-purpose")\n')
        home = tempfile.mkdtemp(prefix="mirth-e2e-")
        self.addCleanup(shutil.rmtree, home, True)
        result = subprocess.run([os.path.join(tree, "scripts", "run"), "load"],
                                env=dict(os.environ, HOME=home), cwd=tree,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=BUILD_TIMEOUT)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"mirth-broken-on-purpose", result.stderr)
        self.assertNotIn(b"starting:", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(home, ".mirth-lantern")))


if __name__ == "__main__":
    unittest.main()

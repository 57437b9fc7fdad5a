"""The terminal stays the user's: job control (suspend and resume, a start in the background),
every signal that ends the process, a window of any size, 7-bit locales, the Linux console, and
the form on the terminal types users have, each driven with the keys its description names."""

import errno
import fcntl
import os
import pty
import select
import shlex
import signal
import struct
import subprocess
import termios
import time
import unittest

from harness import BINARY, HomeTestCase, clean_env
from pane import Pane

BLANK = "blank value provided. unable to save config, please retry.\n"

# Every catchable signal whose default action ends the process, the crash signals included.
FATAL_SIGNALS = ("SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "SIGPIPE", "SIGALRM", "SIGUSR1",
                 "SIGUSR2", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGXFSZ", "SIGSEGV", "SIGBUS",
                 "SIGFPE", "SIGILL", "SIGABRT", "SIGTRAP", "SIGSYS")


class ShellPane(Pane):
    """An interactive bash in a tmux pane: job control as users have it, each command its own
    process group."""

    def __init__(self, test, width=80, height=24, env=None):
        self.prepare(test, env)
        self.start(width, height, "env -i %s bash --norc --noprofile -i" %
                   self.assignments({**self.env, "PS1": "$ "}))
        self.wait(lambda: "$" in self.screen(), "the prompt")

    def command(self, line):
        self.type(line)
        self.keys("Enter")

    def children(self):
        shell = int(self.fmt("#{pane_pid}"))
        with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
            return [int(pid) for pid in f.read().split()]

    def program(self):
        """The pid of the command bash runs (its one child)."""
        self.wait(self.children, "a command of the shell")
        return self.children()[0]

    def modes(self):
        """The pane's terminal modes as `stty -g` prints them."""
        return subprocess.run(["stty", "-g", "-F", self.fmt("#{pane_tty}")], check=True,
                              capture_output=True, text=True).stdout

    def kill_program(self):
        if not self.alive():
            return
        try:
            for pid in self.children():
                os.kill(pid, signal.SIGKILL)
        except (OSError, ValueError, subprocess.CalledProcessError):
            pass

    def alive(self):
        return subprocess.run(["tmux", "-L", self.socket, "has-session"],
                              capture_output=True).returncode == 0


def state(pid):
    """The one-letter state of a process (R, S, T for stopped, ...)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class JobControlTest(HomeTestCase):
    def type_password_and_save(self, pane):
        """From hostname to the password, typed masked and never echoed, then Save."""
        pane.keys("Tab", "Tab", "Tab")
        pane.type("hunter2")
        pane.wait(lambda: "*******" in pane.lines()[8], "the mask")
        self.assertNotIn("hunter2", pane.screen())
        pane.keys("Enter", "Enter")

    def wrapped(self, pane):
        """The program under the recording wrapper, started from the shell."""
        pane.command(pane.recorded_run().replace("\n", "; "))

    def test_suspend_gives_the_terminal_back_and_resume_takes_it_again(self):
        pane = ShellPane(self)
        self.wrapped(pane)
        pane.wait_form()
        pid = pane.pid()
        pane.type("db-host")
        os.kill(pid, signal.SIGTSTP)
        pane.wait(lambda: state(pid) == "T", "the stop")
        # Stopped: the terminal is exactly as before the run, the shell's screen is back.
        self.assertEqual(pane.modes(), pane.read("before"))
        self.assertEqual(pane.alternate(), "0")
        self.assertNotIn("define", pane.screen())
        os.kill(pid, signal.SIGCONT)
        pane.wait(lambda: pane.alternate() == "1" and "define" in pane.screen(), "the resume")
        pane.wait(lambda: pane.lines()[0].startswith("╔define database"), "the full repaint")
        self.assertNotEqual(pane.modes(), pane.read("before"))
        self.assertIn("db-host", pane.lines()[2])
        self.type_password_and_save(pane)
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.read("after"), pane.read("before"))
        self.assertEqual(pane.read("out"), BLANK + BLANK + "db-host\n")
        self.assertNotIn("hunter2", pane.screen())

    def test_fg_after_a_stop_brings_the_form_back(self):
        pane = ShellPane(self)
        out = os.path.join(pane.work, "out")
        pane.command("%s add > %s 2>&1" % (shlex.quote(BINARY), shlex.quote(out)))
        pane.wait_form()
        pid = pane.program()
        os.kill(pid, signal.SIGTSTP)
        pane.wait(lambda: "Stopped" in pane.screen(), "the shell's report of the stop")
        self.assertEqual(pane.alternate(), "0")
        pane.command("fg")
        pane.wait(lambda: pane.lines()[0].startswith("╔define database"), "the form again")
        pane.type("fg-host")
        self.type_password_and_save(pane)
        pane.wait(lambda: not os.path.exists("/proc/%d" % pid) or state(pid) == "Z", "the end")
        pane.command("echo status=$?")
        pane.wait(lambda: "status=0" in pane.screen(), "the status")
        with open(out) as f:
            self.assertEqual(f.read(), BLANK + BLANK + "fg-host\n")
        self.assertNotIn("hunter2", pane.screen())

    def test_a_stop_the_kernel_drops_leaves_the_form_taken(self):
        # Under a shell without job control the process group is orphaned and a stop is dropped:
        # the program reads on, so the terminal must be raw and the form drawn again at once.
        pane = Pane(self)
        pane.wait_form()
        pane.type("o-host")
        os.kill(pane.pid(), signal.SIGTSTP)
        pane.wait(lambda: pane.alternate() == "1" and "o-host" in pane.lines()[2], "the form")
        self.type_password_and_save(pane)
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.read("before"), pane.read("after"))
        self.assertEqual(pane.read("out"), BLANK + BLANK + "o-host\n")

    def test_started_in_the_background_it_waits_for_the_foreground(self):
        pane = ShellPane(self)
        out = os.path.join(pane.work, "out")
        before = pane.modes()
        pane.command("%s add > %s 2>&1 &" % (shlex.quote(BINARY), shlex.quote(out)))
        pid = pane.program()
        pane.wait(lambda: state(pid) == "T", "the stop before the terminal is touched")
        time.sleep(0.3)
        self.assertEqual(pane.alternate(), "0")
        self.assertNotIn("define", pane.screen())
        self.assertEqual(pane.modes(), before)
        pane.command("fg")
        pane.wait_form()
        self.assertEqual(pane.alternate(), "1")
        pane.type("bg-host")
        pane.keys("C-c")
        pane.wait(lambda: not os.path.exists("/proc/%d" % pid) or state(pid) == "Z", "the end")
        with open(out) as f:
            self.assertEqual(f.read(), BLANK + BLANK + "bg-host\n")


class SignalTest(HomeTestCase):
    def test_every_fatal_signal_gives_the_terminal_back_and_kills_by_itself(self):
        panes = {}
        for name in FATAL_SIGNALS:
            panes[name] = Pane(self)
        for name, pane in panes.items():
            pane.wait_form()
            pane.type("secret-ish")
        for name, pane in panes.items():
            os.kill(pane.pid(), getattr(signal, name))
        for name, pane in panes.items():
            with self.subTest(signal=name):
                sig = getattr(signal, name)
                self.assertEqual(pane.wait_exit(), 128 + sig)
                self.assertEqual(pane.read("before"), pane.read("after"))
                self.assertEqual(pane.alternate(), "0")
                self.assertNotIn("define", pane.screen())
                self.assertEqual(pane.read("out"), "")
            pane.close()


def run_on_pty(test, env, width, height, until, keys=b"\x03", timeout=20):
    """Runs `add` on a fresh pseudo-terminal of the given size. Returns (bytes written up to and
    including the frame `until` is found in, seconds to that point, peak resident KiB then, all
    the bytes, exit status)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
            os.execve(BINARY, [BINARY, "add"], env)
        finally:
            os._exit(127)
    start = time.time()
    data = b""
    first = None
    peak = None
    deadline = start + timeout
    try:
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if not ready:
                if first is None and until in data:
                    first = (data, time.time() - start)
                    with open("/proc/%d/status" % pid) as f:
                        peak = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
                    os.write(fd, keys)
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError as e:
                if e.errno == errno.EIO:
                    break
                raise
            if not chunk:
                break
            data += chunk
    finally:
        os.close(fd)
    _, status = os.waitpid(pid, 0)
    test.assertIsNotNone(first, "no frame with %r in %r" % (until, data[:2000]))
    return first[0], first[1], peak, data, status


class WindowTest(HomeTestCase):
    def test_a_huge_window_draws_quickly_in_little_memory(self):
        env = clean_env(self.home, TERM="xterm-256color", LANG="C.UTF-8")
        frame, seconds, peak_kib, _, status = run_on_pty(self, env, 65535, 65535,
                                                        b"define database")
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        self.assertLess(seconds, 5)
        self.assertLess(peak_kib, 256 * 1024)
        # Drawn at the largest size the program draws: the bottom border at row 512.
        self.assertIn(b"\x1b[512;1H", frame)
        self.assertNotIn(b"\x1b[513;", frame)

    def test_a_7_bit_locale_sends_no_byte_above_0x7f(self):
        for term in ("xterm-256color", "screen", "linux", "vt100", "vt220"):
            for lang in ("C", "POSIX"):
                with self.subTest(term=term, lang=lang):
                    env = clean_env(self.home, TERM=term, LANG=lang, LC_ALL=None, LC_CTYPE=None)
                    _, _, _, data, status = run_on_pty(self, env, 80, 24, b"define database")
                    self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
                                    status)
                    self.assertEqual([b for b in data if b >= 0x80], [])


def description_keys(term):
    """The strings a terminal's description names for the keys the matrix presses."""
    fallback = {"kcub1": "\x1bOD", "kcbt": "\x1b[Z", "kbs": "\x7f"}  # kitty, not in Debian's db
    result = subprocess.run(["infocmp", "-1", term], capture_output=True, text=True)
    if result.returncode != 0:
        return fallback
    keys = {}
    for line in result.stdout.splitlines():
        name, sep, value = line.strip().rstrip(",").partition("=")
        if sep and name in fallback:
            keys[name] = value.replace("\\E", "\x1b").replace("^?", "\x7f").replace(
                "^H", "\b").replace("^I", "\t")
    return keys


class TerminalMatrixTest(HomeTestCase):
    # The last one is known only through the system's database (Debian's ncurses-term).
    TERMS = ("xterm-256color", "xterm", "screen", "tmux-256color", "linux", "vt100", "vt220",
             "rxvt-unicode-256color", "xterm-kitty", "putty-256color")
    NO_ALTERNATE = ("linux", "vt100", "vt220")

    def test_each_terminal_type(self):
        for term in self.TERMS:
            with self.subTest(term=term):
                keys = description_keys(term)
                pane = Pane(self, env={"TERM": term})
                pane.wait_form()
                lines = pane.lines()
                self.assertIn("define database", lines[0])
                self.assertEqual(lines[2][2:10], "hostname")
                self.assertEqual(lines[4][2:14], "databaseName")
                self.assertEqual(lines[10][4:17], "Save     Quit")
                # The Linux console and the DEC terminals have no alternate screen.
                self.assertEqual(pane.alternate(), "0" if term in self.NO_ALTERNATE else "1")
                # Left, Backtab and Backspace as this terminal sends them.
                pane.type("h1")
                pane.type(keys["kcub1"])
                pane.type("Z")
                pane.keys("Tab")
                pane.type("d1")
                pane.type(keys.get("kcbt", "\x1b[Z"))
                pane.wait(lambda: pane.cursor()[1] == 2, "the focus back on hostname")
                pane.type("X")
                pane.type(keys["kbs"])
                pane.keys("Enter", "Enter", "Enter", "Enter", "Enter")
                self.assertEqual(pane.wait_exit(), 0)
                self.assertEqual(pane.read("out"), BLANK + "hZ1\n")
                self.assertEqual(pane.read("err"), "")
                self.assertEqual(pane.read("before"), pane.read("after"))
                self.assertEqual(pane.alternate(), "0")
                pane.close()


class PasteTest(HomeTestCase):
    def test_a_long_multi_line_paste_is_text_in_the_field(self):
        # Bracketed by tmux since the program asked for it; a few kilobytes, more than any
        # sequence, with line breaks and tabs that must neither move the focus nor press Save.
        pane = Pane(self)
        pane.wait_form()
        text = "ab\tc\n" * 1000
        pane.tmux("set-buffer", "--", text)
        pane.tmux("paste-buffer", "-p")
        pane.wait(lambda: "abc" in pane.lines()[2].replace(" ", ""), "the pasted text")
        time.sleep(0.2)
        self.assertFalse(pane.ended())
        self.assertEqual(pane.cursor()[1], 2)  # still in hostname
        pane.keys("C-c")
        self.assertEqual(pane.wait_exit(), 0)
        host = pane.read("out").splitlines()[-1]
        self.assertEqual(host.replace(" ", ""), "abc" * 1000)
        self.assertEqual(pane.read("before"), pane.read("after"))


class LinuxConsoleTest(HomeTestCase):
    def test_backtab_is_esc_tab(self):
        pane = Pane(self, env={"TERM": "linux"})
        pane.wait_form()
        pane.type("h1")
        pane.type("\x1b\t")  # Backtab: from hostname to Quit, which Enter presses
        pane.keys("Enter")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.read("out"), BLANK + BLANK + "h1\n")

    def test_mouse_reporting_is_on(self):
        pane = Pane(self, env={"TERM": "linux"})
        pane.wait_form()
        self.assertEqual(pane.fmt("#{mouse_standard_flag}"), "1")
        pane.type("h2")
        pane.click(12, 10)  # Quit
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.read("out"), BLANK + BLANK + "h2\n")


if __name__ == "__main__":
    unittest.main()

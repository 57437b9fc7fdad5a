"""The terminal stays the user's: job control (suspend and resume, a start in the background),
every signal that ends the process, a window of any size, 7-bit locales, the Linux console, and
the form on the terminal types users have, each driven with the keys its description names."""

import errno
import fcntl
import os
import pty
import re
import select
import shlex
import signal
import struct
import subprocess
import tempfile
import termios
import threading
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

    def test_bg_after_a_stop_waits_stopped_then_fg_brings_the_form_back(self):
        pane = ShellPane(self)
        out = os.path.join(pane.work, "out")
        before = pane.modes()
        pane.command("%s add > %s 2>&1" % (shlex.quote(BINARY), shlex.quote(out)))
        pane.wait_form()
        pid = pane.program()
        pane.type("bg-fg")
        pane.wait(lambda: "bg-fg" in pane.lines()[2], "the typing")
        os.kill(pid, signal.SIGTSTP)
        pane.wait(lambda: "Stopped" in pane.screen(), "the shell's report of the stop")
        pane.command("bg")
        pane.wait(lambda: "&" in pane.screen() and state(pid) == "T", "the stop after bg")
        time.sleep(0.3)
        self.assertEqual(state(pid), "T")
        self.assertEqual(pane.alternate(), "0")
        self.assertEqual(pane.modes(), before)
        pane.command("fg")
        pane.wait(lambda: pane.lines()[0].startswith("╔define database") and
                  "bg-fg" in pane.lines()[2], "the whole form again", timeout=1)
        self.type_password_and_save(pane)
        pane.wait(lambda: not os.path.exists("/proc/%d" % pid) or state(pid) == "Z", "the end")
        with open(out) as f:
            self.assertEqual(f.read(), BLANK + BLANK + "bg-fg\n")
        pane.wait(lambda: pane.modes() == before, "the shell's modes")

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


class PtyShell:
    """An interactive bash on a bare pseudo-terminal, read all the time as an emulator reads it:
    unlike a tmux pane, nothing in between answers or holds back what the program and the shell
    write, so a test sees exactly the bytes and the timing a terminal would."""

    def __init__(self, test, env, width=80, height=24,
                 argv=("/bin/bash", "bash", "--norc", "--noprofile", "-i")):
        self.test = test
        self.output = bytearray()
        self.lock = threading.Lock()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(argv[0], list(argv[1:]), env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
        self.reader = threading.Thread(target=self.read_all, daemon=True)
        self.reader.start()
        test.addCleanup(self.close)
        self.wait(lambda: b"$ " in self.since(0), "the prompt")

    def read_all(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def close(self):
        for pid in self.children():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            os.kill(self.pid, signal.SIGKILL)
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.reader.join(5)

    def mark(self):
        with self.lock:
            return len(self.output)

    def since(self, mark):
        with self.lock:
            return bytes(self.output[mark:])

    def send(self, data):
        os.write(self.fd, data)

    def command(self, line):
        """Types `line` and Enter at the prompt; returns the mark before it."""
        mark = self.mark()
        self.send(line.encode() + b"\r")
        return mark

    def wait(self, predicate, what, timeout=10):
        deadline = time.time() + timeout
        while not predicate():
            if time.time() > deadline:
                self.test.fail("no %s within %ss; the terminal got %r" %
                               (what, timeout, self.since(0)[-3000:]))
            time.sleep(0.01)

    def settle(self, quiet=0.1):
        """Waits until nothing more has come for `quiet` seconds."""
        last = -1
        while last != self.mark():
            last = self.mark()
            time.sleep(quiet)

    def children(self):
        try:
            with open("/proc/%d/task/%d/children" % (self.pid, self.pid)) as f:
                return [int(pid) for pid in f.read().split()]
        except OSError:
            return []

    def modes(self):
        # The shell's own modes, as the slave side has them between commands.
        return termios.tcgetattr(self.fd)


def read(path):
    with open(path) as f:
        return f.read()


# What the form's whole frame holds: the title, every label, both buttons and the text typed.
# The alternate screen entered, alone or among the other private modes of the take-over.
ALTERNATE_SCREEN_ON = re.compile(rb"\x1b\[\?(\d+;)*1049(;\d+)*h")

FORM_PARTS = (b"define database", b"hostname", b"databaseName", b"username", b"password",
              b"Save", b"Quit")


class PtyJobControlTest(HomeTestCase):
    """From a real interactive bash on a bare pty: the job stopped from outside, then `bg`, `fg`,
    as users do it. A continued process in the background gives nothing to the terminal and
    stops itself, as a job started with `&` does, so `fg` always continues it and it takes the
    terminal again at once."""

    RUNS = int(os.environ.get("MIRTH_JOB_RUNS", "30"))

    def env(self):
        return clean_env(self.home, TERM="xterm-256color", LANG="C.UTF-8", PS1="$ ",
                         LC_ALL=None, LC_CTYPE=None)

    def stopped(self, pid):
        return os.path.exists("/proc/%d" % pid) and state(pid) == "T"

    def round(self, steps, linger=0, stop=signal.SIGTSTP):
        shell = PtyShell(self, self.env())
        work = tempfile.mkdtemp(dir=self.home)
        out = os.path.join(work, "out")
        before = shell.modes()
        self.stty(shell, os.path.join(work, "before"))
        shell.command("%s add > %s 2>&1" % (shlex.quote(BINARY), shlex.quote(out)))
        shell.wait(lambda: shell.children(), "the program")
        pid = shell.children()[0]
        shell.wait(lambda: b"Quit" in shell.since(0), "the form")
        shell.settle()
        # Capitals, which no path in the shell's lines holds.
        mark = shell.mark()
        shell.send(b"HX")
        shell.wait(lambda: b"X" in shell.since(mark), "the typing")
        os.kill(pid, stop)
        shell.wait(lambda: self.stopped(pid), "the stop")
        shell.wait(lambda: shell.modes() == before, "the shell's modes")
        for step in steps:
            mark = shell.command(step)
            # `bg`: continued in the background, it stops itself before it touches the terminal
            # and the modes stay the shell's.
            shell.wait(lambda: self.stopped(pid) and b"$ " in shell.since(mark), "the stop after bg")
            time.sleep(0.05)
            self.assertEqual(shell.modes(), before)
            self.assertNotRegex(shell.since(mark), ALTERNATE_SCREEN_ON)
            self.assertNotIn(b"define", shell.since(mark))
            self.wait_until_the_shell_reports_the_stop(shell)
        if linger:
            # And it stays stopped, the terminal untouched, however long `fg` takes to come.
            mark = shell.mark()
            time.sleep(linger)
            self.assertTrue(self.stopped(pid))
            self.assertEqual(shell.since(mark), b"")
        mark = shell.command("fg")
        # The whole form within a second, with no key pressed.
        start = time.time()
        shell.wait(lambda: all(part in shell.since(mark) for part in FORM_PARTS + (b"HX",)),
                   "the whole form after fg", timeout=1)
        self.assertLess(time.time() - start, 1)
        self.assertRegex(shell.since(mark), ALTERNATE_SCREEN_ON)
        mark = shell.mark()
        shell.send(b"Y")
        shell.wait(lambda: b"Y" in shell.since(mark), "the typing after fg")
        shell.send(b"\t\t\tpw\r\r")  # to the password, then Save
        shell.wait(lambda: not shell.children(), "the end of the program")
        mark = shell.command("echo status=$?")
        shell.wait(lambda: b"status=0" in shell.since(mark), "the status")
        self.assertEqual(shell.modes(), before)
        with open(out) as f:
            self.assertEqual(f.read(), BLANK + BLANK + "HXY\n")
        self.stty(shell, os.path.join(work, "after"))
        self.assertEqual(read(os.path.join(work, "after")), read(os.path.join(work, "before")))

    def wait_until_the_shell_reports_the_stop(self, shell, timeout=10):
        """The shell learns of the stop when it reaps the child, which can come after its
        prompt; a `fg` before that finds the job "running", sends no SIGCONT and reports the stop
        instead. Asks `jobs` until the shell knows, as a user would look."""
        deadline = time.time() + timeout
        while True:
            mark = shell.command("jobs")
            shell.wait(lambda: shell.since(mark).endswith(b"$ ") and b"\n" in shell.since(mark),
                       "the answer of jobs")
            if b"Stopped" in shell.since(mark):
                return
            if time.time() > deadline:
                self.fail("the shell still counts the job as running: %r" % shell.since(mark))
            time.sleep(0.1)

    def stty(self, shell, path):
        """The terminal's modes as a command of the shell sees them, by `stty -g` into `path`."""
        mark = shell.command("stty -g > %s; echo stty-' 'done" % shlex.quote(path))
        shell.wait(lambda: b"stty- done" in shell.since(mark), "stty -g")

    def test_after_bg_it_stops_itself_until_fg(self):
        self.round(["bg"], linger=1)

    def test_stop_bg_fg(self):
        for run in range(self.RUNS):
            with self.subTest(run=run):
                self.round(["bg"])

    def test_stop_bg_bg_fg(self):
        for run in range(self.RUNS):
            with self.subTest(run=run):
                self.round(["bg", "bg"])

    def test_stop_fg(self):
        for run in range(self.RUNS):
            with self.subTest(run=run):
                self.round([])

    def test_sigstop_bg_fg(self):
        # A stop it cannot catch leaves the terminal taken, but the shell takes its modes back;
        # continued in the background, it still waits stopped, and `fg` takes it again.
        self.round(["bg"], stop=signal.SIGSTOP)


class WrappedJobTest(HomeTestCase):
    """The program run by a wrapper shell as one job (`sh -c '... add'`, as any script that
    runs it without exec), stopped as a whole from outside (`kill -TSTP -PGID`), then `fg`. The
    wrapper stops at once and the shell reports the job stopped while the program still gives
    the terminal back; here that give-back is slowed (the test build's hook), as a loaded
    machine slows it, so `fg`'s continue comes before the program's own stop. That stop must
    not happen, and after every `fg` the form is back."""

    RUNS = int(os.environ.get("MIRTH_JOB_RUNS", "10"))
    SHELLS = {
        "bash": ("/bin/bash", "bash", "--norc", "--noprofile", "-i"),
        "zsh": ("/usr/bin/zsh", "zsh", "-f", "-i"),
    }

    def program_of(self, shell):
        """The pid of the program, a grandchild of the shell under the wrapper. Told by its
        command line: the form makes itself non-dumpable, which hides /proc/PID/exe from
        anyone but root."""
        for child in shell.children():
            try:
                with open("/proc/%d/task/%d/children" % (child, child)) as f:
                    for pid in f.read().split():
                        with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                            if cmdline.read().split(b"\0")[0] == os.fsencode(BINARY):
                                return int(pid)
            except OSError:
                pass
        return None

    def round(self, name, delay_ms):
        env = clean_env(self.home, TERM="xterm-256color", LANG="C.UTF-8", PS1="$ ",
                        LC_ALL=None, LC_CTYPE=None, MIRTH_TEST_GIVE_BACK_DELAY_MS=str(delay_ms))
        shell = PtyShell(self, env, argv=self.SHELLS[name])
        out = os.path.join(tempfile.mkdtemp(dir=self.home), "out")
        # "; exit $?" keeps the wrapper from running the program in its own place by exec.
        shell.command("sh -c '%s add > %s 2>&1; exit $?'" % (BINARY, out))
        shell.wait(lambda: self.program_of(shell), "the program")
        pid = self.program_of(shell)
        shell.wait(lambda: b"Quit" in shell.since(0), "the form")
        shell.settle()
        mark = shell.mark()
        shell.send(b"HX")
        shell.wait(lambda: b"X" in shell.since(mark), "the typing")
        mark = shell.mark()
        os.killpg(os.getpgid(pid), signal.SIGTSTP)
        shell.wait(lambda: re.search(rb"(?i)stopped|suspended", shell.since(mark)),
                   "the shell's report of the stop")
        mark = shell.command("fg")
        shell.wait(lambda: all(part in shell.since(mark) for part in FORM_PARTS + (b"HX",)),
                   "the whole form after fg", timeout=delay_ms / 1000 + 5)
        # And it stays: no stop of its own after the continue.
        time.sleep(delay_ms / 1000 + 0.2)
        self.assertNotEqual(state(pid), "T")
        mark = shell.mark()
        shell.send(b"Y")
        shell.wait(lambda: b"Y" in shell.since(mark), "the typing after fg")
        shell.send(b"\t\t\tpw\r\r")
        shell.wait(lambda: not shell.children(), "the end of the job")
        with open(out) as f:
            self.assertEqual(f.read(), BLANK + BLANK + "HXY\n")

    def test_the_form_comes_back_after_every_fg(self):
        for name, argv in self.SHELLS.items():
            for run in range(self.RUNS):
                with self.subTest(shell=name, run=run):
                    if not os.path.exists(argv[0]):
                        self.skipTest("%s is not installed" % argv[0])
                    self.round(name, 600)

    def test_a_stop_handled_in_time_still_stops_until_fg(self):
        for name, argv in self.SHELLS.items():
            with self.subTest(shell=name):
                if not os.path.exists(argv[0]):
                    self.skipTest("%s is not installed" % argv[0])
                self.round(name, 0)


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

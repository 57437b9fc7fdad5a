"""The binary in a pane of a private tmux server: a real terminal emulator to type into and read
from, with a small wrapper around the program that records what a test needs to know of its run.

The wrapper records the program's pid, its end (the status as subprocess gives it, -N for death
by signal N, and the wall-clock time), and the pane's terminal modes (stty -g) before and after
the run (empty after, when the terminal has gone). The program runs without core dumps; its
standard output and standard error go to files unless `redirect` is off, in which case standard
output stays on the terminal."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import BINARY, clean_env

WRAPPER = r'''
import os, resource, signal, subprocess, sys, time
work, ignore_hangup, redirect = sys.argv[1], sys.argv[2] == "1", sys.argv[3] == "1"
signal.signal(signal.SIGHUP, signal.SIG_IGN)  # outlive the terminal to report the end
def record(name, text):
    with open(os.path.join(work, name + ".tmp"), "w") as f:
        f.write(text)
    os.rename(os.path.join(work, name + ".tmp"), os.path.join(work, name))
def modes():  # of the terminal on standard input; nothing once it is gone
    return subprocess.run(["stty", "-g"], capture_output=True, text=True).stdout
def child():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    signal.signal(signal.SIGHUP, signal.SIG_IGN if ignore_hangup else signal.SIG_DFL)
record("before", modes())
streams = {"stderr": open(os.path.join(work, "err"), "wb")}
if redirect:
    streams["stdin"] = subprocess.DEVNULL
    streams["stdout"] = open(os.path.join(work, "out"), "wb")
p = subprocess.Popen(sys.argv[4:], preexec_fn=child, **streams)
record("pid", str(p.pid))
# As the pane's first process, the wrapper gets the hang-up when the pane goes, and passes it
# on as an interactive shell passes it to its jobs. Were it to die instead, the kernel would
# send SIGHUP and SIGCONT to the program's process group, and a SIGCONT that lands while
# LeakSanitizer stops the exiting program to look for leaks undoes that stop, which then never
# ends.
leader = os.getsid(0) == os.getpid()
if leader:
    signal.signal(signal.SIGHUP, lambda *_: p.send_signal(signal.SIGHUP))
p.wait()
record("end", "%d %.6f" % (p.returncode, time.time()))
signal.signal(signal.SIGHUP, signal.SIG_DFL)
after = modes()
record("after", after)
if leader and after:
    time.sleep(600)  # the pane stays, with the screen as the program left it, until closed
'''


class Pane:
    counter = 0

    def __init__(self, test, width=80, height=24, env=None, redirect=True, args=("add",),
                 ignore_hangup=False):
        self.prepare(test, env)
        with open(self.path("run.sh"), "w") as f:
            f.write("exec " + self.recorded_run(args, redirect, ignore_hangup) + "\n")
        self.start(width, height, "exec sh " + shlex.quote(self.path("run.sh")))

    def prepare(self, test, env):
        """A work directory with the wrapper, and the environment the program will get."""
        Pane.counter += 1
        self.test = test
        self.work = tempfile.mkdtemp(prefix="mirth-pane-")
        test.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.socket = "mirth-%d-%d" % (os.getpid(), Pane.counter)
        with open(self.path("wrap.py"), "w") as f:
            f.write(WRAPPER)
        # TMUX as tmux sets it in every pane, which `env -i` would take away: inside tmux the
        # program draws for tmux, whatever TERM says.
        self.env = clean_env(test.home, **{"TERM": "xterm-256color", "LANG": "C.UTF-8",
                                           "TMUX": "/tmp/tmux-0/" + self.socket + ",0,0",
                                           **(env or {})})

    def start(self, width, height, command):
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), command)
        self.test.addCleanup(self.close)
        self.test.addCleanup(self.kill_program)

    def assignments(self, env=None):
        return " ".join(shlex.quote("%s=%s" % kv) for kv in (env or self.env).items())

    def recorded_run(self, args=("add",), redirect=True, ignore_hangup=False):
        """A shell command that runs the program under the wrapper."""
        command = [sys.executable, self.path("wrap.py"), self.work, str(int(ignore_hangup)),
                   str(int(redirect)), BINARY] + list(args)
        return "env -i %s %s" % (self.assignments(), " ".join(shlex.quote(c) for c in command))

    def path(self, name):
        return os.path.join(self.work, name)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, check=True, timeout=10).stdout.decode()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    # Input.
    def keys(self, *names):
        self.tmux("send-keys", *names)
        time.sleep(0.05)

    def type(self, text):
        self.tmux("send-keys", "-l", text)
        time.sleep(0.05)

    def paste(self, text):
        """Pastes `text` as a terminal does: through a tmux buffer, in bracketed-paste markers
        when the program asked for them (paste-buffer -p), line breaks sent as CR."""
        self.tmux("set-buffer", "-b", "mirth-paste", "--", text)
        self.tmux("paste-buffer", "-p", "-d", "-b", "mirth-paste")
        time.sleep(0.05)

    def click(self, x, y):
        """A left click at zero-based cell (x, y), as SGR mouse reports."""
        self.type(f"\x1b[<0;{x + 1};{y + 1}M")
        self.type(f"\x1b[<0;{x + 1};{y + 1}m")
        time.sleep(0.6)  # past the double click time, so the next click is a click again

    # The screen.
    def lines(self):
        return self.tmux("capture-pane", "-p").split("\n")[:-1]

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def fmt(self, text):
        return self.tmux("display", "-p", text).strip()

    def alternate(self):
        return self.fmt("#{alternate_on}")

    def cursor(self):
        x, y, shown = self.fmt("#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x), int(y), shown == "1"

    def styled_row(self, y):
        """Row y as a list of (character, fg, bg), from tmux's escape-coded capture."""
        text = self.tmux("capture-pane", "-p", "-e", "-S", str(y), "-E", str(y)).rstrip("\n")
        cells = []
        fg = bg = None
        for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b])", text):
            if m.group(2) is not None:
                cells.append((m.group(2), fg, bg))
                continue
            params = [int(p) if p else 0 for p in m.group(1).split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg = bg = None
                elif 30 <= p <= 37:
                    fg = p - 30
                elif 90 <= p <= 97:
                    fg = p - 90 + 8
                elif 40 <= p <= 47:
                    bg = p - 40
                elif 100 <= p <= 107:
                    bg = p - 100 + 8
                elif p == 39:
                    fg = None
                elif p == 49:
                    bg = None
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    if p == 38:
                        fg = params[i + 2]
                    else:
                        bg = params[i + 2]
                    i += 2
                i += 1
        return cells

    def attr_row(self, y):
        """Row y as a list of (character, attributes), the attributes a set of "bold",
        "underline" and "reverse", from tmux's escape-coded capture."""
        text = self.tmux("capture-pane", "-p", "-e", "-S", str(y), "-E", str(y)).rstrip("\n")
        names = {1: "bold", 4: "underline", 7: "reverse"}
        off = {22: "bold", 24: "underline", 27: "reverse"}
        cells = []
        attrs = set()
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b[()][0-9A-Za-z]|([^\x1b])", text):
            if m.group(2) is not None:
                cells.append((m.group(2), frozenset(attrs)))
                continue
            if m.group(1) is None:
                continue
            for p in [int(p.split(":")[0]) if p else 0 for p in m.group(1).split(";")]:
                if p == 0:
                    attrs = set()
                elif p in names:
                    attrs.add(names[p])
                elif p in off:
                    attrs.discard(off[p])
        return cells

    # Waiting.
    def wait(self, predicate, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        self.test.fail(f"timed out after {timeout} s waiting for {what}; " + self.last_screen())

    def last_screen(self):
        """The screen for a failure's message, or why there is none."""
        try:
            return "screen:\n" + self.screen()
        except subprocess.CalledProcessError as e:
            return "no screen, tmux failed: " + e.stderr.decode(errors="replace").strip()
        except subprocess.TimeoutExpired:
            return "no screen, tmux did not answer"

    def wait_form(self, timeout=20):
        self.wait(lambda: "define" in self.screen(), "the form", timeout)
        time.sleep(0.1)

    def wait_file(self, name, timeout=20):
        self.wait(lambda: os.path.exists(self.path(name)), name, timeout)
        return self.read(name)

    # The run.
    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read().decode()

    def pid(self):
        return int(self.wait_file("pid"))

    def kill_program(self):
        if os.path.exists(self.path("pid")) and not os.path.exists(self.path("end")):
            try:
                os.kill(self.pid(), signal.SIGKILL)
            except ProcessLookupError:
                pass

    def end(self, timeout=20):
        """(status as subprocess gives it, wall-clock time at which the program ended)."""
        code, when = self.wait_file("end", timeout).split()
        return int(code), float(when)

    def ended(self):
        return os.path.exists(self.path("end"))

    def wait_exit(self, timeout=10):
        """The exit status as a shell reports it (128 + N for death by signal N), once the
        terminal modes after the run are recorded too."""
        code, _ = self.end(timeout)
        self.wait_file("after", timeout)
        return 128 - code if code < 0 else code

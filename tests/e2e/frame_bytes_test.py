"""The form's frames in few bytes, and the same picture however few.

Each terminal is driven on a pseudo-terminal and what it is sent is replayed in pyte (taught
REP, see pyte_screen.py); its pictures must be those of a twin description that writes every
cell (screen-256color: no bce, no ech, no rep). xterm itself, under Xvfb, shows the pictures
that pyte can only be taught: REP of the border's multibyte lines among them."""

import fcntl
import os
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import pyte
import pyte_screen
from harness import BINARY, HomeTestCase

# Typing, a field emptied, a long text that scrolls, the focus on a button, resizes.
STEPS = [b"hosts", (120, 40), b"\x15", b"\t" + b"p" * 70, b"\x7f\x7f\t\t\t", (16, 10), (80, 24)]

# The bytes the frames cost through the pty (take-over included for the first), the ones the
# form benchmark prints beside the fewest for each picture, with a little room.
MOST_FIRST_80X24 = 520
MOST_FIRST_200X60 = 1000
MOST_RESIZE_TO_120X40 = 730
MOST_GIVE_BACK = 40  # the modes undone, the clear and the attributes reset
MOST_TYPED = 7


def look(screen):
    """Each cell's character, foreground (none for a blank, whose foreground shows nothing),
    background, reverse and underline."""
    return [[(c.data, None if c.data == " " else c.fg, c.bg, c.reverse, c.underscore)
             for c in (screen.buffer[y][x] for x in range(screen.columns))]
            for y in range(screen.lines)]


class PtyRun:
    """`add` on a pseudo-terminal of its own, what it sends replayed in pyte."""

    def __init__(self, home, term, width, height, env=None):
        self.master, slave = os.openpty()
        self.resize_pty(width, height)

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        environment = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "TERM": term, "LANG": "C.UTF-8", **(env or {})}
        self.proc = subprocess.Popen([BINARY, "add"], stdin=slave, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=environment,
                                     preexec_fn=take_terminal)
        os.close(slave)
        self.screen, self.stream = pyte_screen.screen_and_stream(width, height)

    def resize_pty(self, width, height):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))

    def settle(self):
        """Everything sent for one step, until it has been quiet for a while: its byte count."""
        count = 0
        while select.select([self.master], [], [], 0.4)[0]:
            try:
                chunk = os.read(self.master, 1 << 20)
            except OSError:
                break
            if not chunk:
                break
            count += len(chunk)
            self.stream.feed(chunk)
        return count

    def step(self, step):
        if isinstance(step, tuple):
            self.screen.resize(step[1], step[0])
            self.resize_pty(*step)
        else:
            os.write(self.master, step)
        return self.settle()

    def close(self):
        """Ctrl-C; the bytes of the give-back."""
        os.write(self.master, b"\x03")
        self.proc.wait(timeout=10)
        given_back = self.settle()
        os.close(self.master)
        return given_back

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def pictures(home, term, width, height, steps, env=None):
    run = PtyRun(home, term, width, height, env)
    try:
        run.settle()
        seen = [look(run.screen)]
        for step in steps:
            run.step(step)
            seen.append(look(run.screen))
        run.close()
    finally:
        run.kill()
    return seen


class FrameBytesTest(HomeTestCase):
    def test_frames_cost_what_their_pictures_need(self):
        run = PtyRun(self.home, "xterm-256color", 80, 24)
        try:
            self.assertLessEqual(run.settle(), MOST_FIRST_80X24)
            typed = [run.step(bytes([c])) for c in b"db.example.com"]
            self.assertLessEqual(max(typed), MOST_TYPED, typed)
            self.assertEqual(run.screen.display[2][15:29], "db.example.com")
            self.assertLessEqual(run.close(), MOST_GIVE_BACK)
        finally:
            run.kill()
        run = PtyRun(self.home, "xterm-256color", 200, 60)
        try:
            self.assertLessEqual(run.settle(), MOST_FIRST_200X60)
            self.assertLessEqual(run.step((120, 40)), MOST_RESIZE_TO_120X40)
            self.assertEqual(run.screen.display[39], "╚" + "═" * 118 + "╝")
        finally:
            run.close()
            run.kill()

    def test_repeated_and_wrapped_frames_show_the_picture_written_cell_by_cell(self):
        """xterm and putty repeat with rep and erase with bce, kitty repeats without bce (its
        blanks go out repeated), gnome-256color is xterm without rep; each wraps at the right
        margin. Inside tmux (TMUX set) xterm's rep is not used."""
        written = pictures(self.home, "screen-256color", 200, 60, STEPS)
        for term, env in (("xterm-256color", {}), ("putty", {}), ("xterm-kitty", {}),
                          ("gnome-256color", {}), ("xterm-256color", {"TMUX": "/tmp/t,1,0"})):
            with self.subTest(term=term, env=env):
                seen = pictures(self.home, term, 200, 60, STEPS, env)
                self.assertEqual(len(seen), len(written))
                for step, (a, b) in enumerate(zip(seen, written)):
                    if a != b:  # the first row that differs, not a diff of the whole screen
                        row = next(y for y in range(len(a)) if a[y] != b[y])
                        self.fail("after step %d, row %d: %r" % (step, row, a[row][:40]))


def start_xvfb():
    """A private X server on a free display; (process, display) or None."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "2400x1400x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.time() + 10
    while time.time() < deadline and select.select([read], [], [], 0.5)[0]:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
        if number.endswith(b"\n"):
            break
    os.close(read)
    if not number.strip():
        proc.kill()
        proc.wait()
        return None
    return proc, ":" + number.decode().strip()


@unittest.skipUnless(shutil.which("xterm") and shutil.which("Xvfb"),
                     "xterm and Xvfb are not installed (Debian: xterm, xvfb)")
class XtermTest(HomeTestCase):
    """The form in a real xterm, read back through xterm's own print of the screen (MC, CSI i),
    which writes each cell with its SGR to the printer command."""

    def setUp(self):
        super().setUp()
        server = start_xvfb()
        if server is None:
            self.skipTest("Xvfb did not start")
        self.xvfb, self.display = server
        self.addCleanup(self.stop_xvfb)
        self.work = tempfile.mkdtemp(prefix="mirth-xterm-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def stop_xvfb(self):
        self.xvfb.kill()
        self.xvfb.wait()

    def path(self, name):
        return os.path.join(self.work, name)

    def xterm_pictures(self, width, height, sizes):
        """The pictures of the first frame and after each resize to one of `sizes`."""
        with open(self.path("run.sh"), "w") as f:
            f.write("tty > %s.new && mv %s.new %s\n" % ((self.path("tty"),) * 3))
            f.write("exec env -i HOME=%s TERM=xterm-256color LANG=C.UTF-8 %s add >/dev/null\n"
                    % (self.home, BINARY))
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("TMUX", None)
        xterm = subprocess.Popen(
            ["xterm", "-geometry", "%dx%d" % (width, height), "-xrm",
             "XTerm*printerCommand: cat > %s.new && mv %s.new %s" % ((self.path("print"),) * 3),
             "-xrm", "XTerm*printAttributes: 2", "-xrm", "XTerm*allowWindowOps: true",
             "-e", "sh", self.path("run.sh")], env=env, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (xterm.kill(), xterm.wait()))
        tty = self.wait_for(self.path("tty")).strip()
        seen = []
        for size in [None] + sizes:
            if size is not None:
                width, height = size
                with open(tty, "wb", buffering=0) as t:
                    t.write(b"\x1b[8;%d;%dt" % (height, width))  # xterm resizes its window
            seen.append(self.printed_picture(tty, width, height))
        return seen

    def printed_picture(self, tty, width, height):
        """The screen as xterm prints it, once the whole frame for this size is on it (its
        bottom border drawn), and quiet for half a second."""
        deadline = time.time() + 15
        last = None
        while True:
            if os.path.exists(self.path("print")):
                os.unlink(self.path("print"))
            with open(tty, "wb", buffering=0) as t:
                t.write(b"\x1b[i")  # print the screen
            printed = self.wait_for(self.path("print"))
            # One more row takes the line feed after the last.
            screen = pyte.Screen(width, height + 1)
            pyte.ByteStream(screen).feed(printed.encode())
            picture = look(screen)[:height]
            framed = "".join(c[0] for c in picture[-1]) == "╚" + "═" * (width - 2) + "╝"
            if (framed and picture == last) or time.time() > deadline:
                return picture
            last = picture if framed else None
            time.sleep(0.5)

    def wait_for(self, path):
        deadline = time.time() + 15
        while not os.path.exists(path):
            if time.time() > deadline:
                self.fail("xterm wrote no " + os.path.basename(path))
            time.sleep(0.05)
        with open(path, encoding="utf-8", newline="") as f:  # its CR LF kept
            return f.read()

    def test_xterm_shows_the_picture_written_cell_by_cell(self):
        sizes = [(120, 40), (80, 24)]
        seen = self.xterm_pictures(200, 60, sizes)
        written = pictures(self.home, "screen-256color", 200, 60, sizes)
        self.assertEqual("".join(c[0] for c in seen[0][0][:18]), "╔define database══")
        for step, (a, b) in enumerate(zip(seen, written)):
            if a != b:
                row = next(y for y in range(len(a)) if a[y] != b[y])
                self.fail("after step %d, row %d: %r against %r" % (step, row, a[row][:8],
                                                                   b[row][:8]))


if __name__ == "__main__":
    unittest.main()

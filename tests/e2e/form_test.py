"""The database definition form of `add`, driven in a real terminal (a private tmux server),
and the lines and log entries its values give once it closes."""

import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import termios
import time
import unittest

from harness import BINARY, HomeTestCase
from pane import Pane

BLANK = "blank value provided. unable to save config, please retry.\n"
WARNING = 'level=warning msg="zero length input value not allowed" toolkit=form'

GRAY, YELLOW, BLUE, WHITE, DEFAULT = 8, 11, 12, 15, None


class FormTestCase(HomeTestCase):
    def log(self):
        path = os.path.join(self.home, ".mirth-lantern", "logs", "log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def eventually(self, read, want, timeout=5):
        """Waits until read() gives `want` (input is handled in order, so later keys wait for
        earlier ones), then checks it."""
        deadline = time.time() + timeout
        while read() != want and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(read(), want)

    def assert_modes_restored(self, pane):
        self.assertEqual(pane.read("before"), pane.read("after"))
        self.assertEqual(pane.fmt("#{alternate_on}"), "0")

    def finish(self, pane, *keys):
        """Sends the closing keys, waits for the end and checks the terminal was given back."""
        if keys:
            pane.keys(*keys)
        self.assertEqual(pane.wait_exit(), 0)
        self.assert_modes_restored(pane)
        self.assertEqual(pane.read("err"), "")
        return pane.read("out")

    def open(self, **kwargs):
        pane = Pane(self, **kwargs)
        pane.wait_form()
        return pane


class ScreenTest(FormTestCase):
    def test_full_size_screen_and_colours(self):
        pane = self.open()
        lines = pane.lines()
        self.assertEqual(lines[0], "╔define database" + "═" * 63 + "╗")
        empty = "║" + " " * 78 + "║"
        self.assertEqual(lines[1], empty)
        self.assertEqual(lines[2], "║ hostname" + " " * 69 + "║")
        self.assertEqual(lines[4], "║ databaseName" + " " * 65 + "║")
        self.assertEqual(lines[6], "║ username" + " " * 69 + "║")
        self.assertEqual(lines[8], "║ password" + " " * 69 + "║")
        self.assertEqual(lines[10], "║   Save     Quit" + " " * 62 + "║")
        for y in (3, 5, 7, 9) + tuple(range(11, 23)):
            self.assertEqual(lines[y], empty, y)
        self.assertEqual(lines[23], "╚" + "═" * 78 + "╝")
        self.assertEqual(pane.fmt("#{alternate_on}"), "1")
        self.assertEqual(pane.cursor(), (15, 2, True))

        top = pane.styled_row(0)
        self.assertEqual({c[1:] for c in top[1:16]}, {(YELLOW, DEFAULT)})
        self.assertEqual({c[1:] for c in top[16:]} | {top[0][1:]}, {(WHITE, DEFAULT)})
        row = pane.styled_row(2)
        self.assertEqual(row[0][1:], (WHITE, DEFAULT))
        self.assertEqual(row[1][2], GRAY)
        self.assertEqual({c[1:] for c in row[2:10]}, {(YELLOW, GRAY)})
        self.assertEqual({c[2] for c in row[15:78]}, {BLUE})
        self.assertEqual(row[78][2], GRAY)
        buttons = pane.styled_row(10)
        self.assertEqual({c[1:] for c in buttons[4:8]}, {(WHITE, BLUE)})  # "Save"
        self.assertEqual({c[2] for c in buttons[2:10]}, {BLUE})
        self.assertEqual(buttons[10][2], GRAY)
        self.assertEqual({c[2] for c in buttons[11:19]}, {BLUE})
        self.assertEqual({c[2] for c in pane.styled_row(12)[1:79]}, {GRAY})
        self.finish(pane, "C-c")

    def test_sixty_columns_make_fields_43_wide(self):
        pane = self.open(width=60)
        row = pane.styled_row(2)
        self.assertEqual(len(row), 60)
        self.assertEqual([c[2] for c in row[14:59]], [GRAY] + [BLUE] * 43 + [GRAY])
        self.assertEqual(pane.lines()[0], "╔define database" + "═" * 43 + "╗")
        self.finish(pane, "C-c")

    def test_sixteen_columns_cut_the_title(self):
        pane = self.open(width=16)
        lines = pane.lines()
        self.assertEqual(lines[0], "╔define databa…╗")
        self.assertEqual(lines[4], "║ databaseName ║")
        self.assertEqual(lines[10], "║   Save     Q ║")
        self.finish(pane, "C-c")

    def test_short_terminal_moves_rows_up_to_the_focus(self):
        pane = self.open(height=10)
        self.assertEqual(pane.lines()[2], "║ hostname" + " " * 69 + "║")
        pane.keys("Tab", "Tab", "Tab", "Tab")  # to Save, row 10 at full height
        self.eventually(lambda: pane.lines()[7], "║   Save     Quit" + " " * 62 + "║")
        lines = pane.lines()  # Save is on the last inner row
        self.assertEqual(lines[5][:10], "║ password")
        self.assertEqual(lines[3][:10], "║ username")
        self.assertEqual(lines[1], "║" + " " * 78 + "║")
        self.assertEqual(lines[2], "║" + " " * 78 + "║")
        self.assertEqual(pane.cursor()[2], False)
        self.finish(pane, "C-c")

    def test_resize_redraws_at_the_new_size(self):
        pane = self.open()
        pane.type("kept")
        pane.tmux("resize-window", "-x", "60", "-y", "20")
        self.eventually(lambda: pane.lines()[0], "╔define database" + "═" * 43 + "╗")
        self.eventually(lambda: len(pane.lines()), 20)
        lines = pane.lines()
        self.assertEqual(len(lines), 20)
        self.assertEqual(lines[19], "╚" + "═" * 58 + "╝")
        self.assertEqual(lines[2], "║ hostname     kept" + " " * 40 + "║")
        self.assertEqual(self.finish(pane, "C-c"), BLANK * 2 + "kept\n")


class KeysTest(FormTestCase):
    def test_enter_walks_through_to_save(self):
        pane = self.open()
        pane.type("db.example")
        for y in (4, 6, 8):
            pane.keys("Enter")
            self.eventually(pane.cursor, (15, y, True))
        pane.keys("Enter")
        self.eventually(lambda: pane.cursor()[2], False)  # on Save: no cursor, Save inverted
        save = pane.styled_row(10)
        self.assertEqual({c[1:] for c in save[4:8]}, {(BLUE, WHITE)})
        self.assertEqual({c[1:] for c in save[13:17]}, {(WHITE, BLUE)})
        self.assertEqual(self.finish(pane, "Enter"), BLANK * 2 + "db.example\n")
        self.assertEqual(len(self.log()), 2)

    def test_all_values_filled_print_only_the_host_name(self):
        pane = self.open()
        pane.type("h1")
        pane.keys("Enter")
        pane.type("d1")
        pane.keys("Enter")
        pane.type("u1")
        pane.keys("Enter")
        pane.type("p1")
        self.assertEqual(self.finish(pane, "Enter", "Enter"), "h1\n")
        self.assertEqual(self.log(), [])

    def test_tab_and_backtab_wrap(self):
        pane = self.open()
        for _ in range(5):
            pane.keys("Tab")
        self.eventually(lambda: pane.cursor()[2], False)
        self.assertEqual({c[1:] for c in pane.styled_row(10)[13:17]}, {(BLUE, WHITE)})
        pane.keys("Tab")
        self.eventually(pane.cursor, (15, 2, True))  # Quit -> hostname
        pane.keys("BTab")
        self.eventually(lambda: pane.cursor()[2], False)  # hostname -> Quit
        quit_row = pane.styled_row(10)
        self.assertEqual({c[1:] for c in quit_row[13:17]}, {(BLUE, WHITE)})
        pane.keys("BTab", "BTab")
        self.eventually(pane.cursor, (15, 8, True))
        pane.type("x")  # typed into password
        self.assertEqual(self.finish(pane, "Tab", "Tab", "Enter"), BLANK * 3 + "\n")

    def test_escape_goes_to_hostname_and_keeps_texts(self):
        pane = self.open()
        pane.type("host")
        pane.keys("Tab", "Tab")
        pane.type("user")
        self.eventually(pane.cursor, (19, 6, True))
        pane.keys("Escape")
        self.eventually(pane.cursor, (19, 2, True))
        pane.keys("Tab", "Tab", "Tab", "Tab")  # to Save
        self.eventually(lambda: pane.cursor()[2], False)
        pane.keys("Escape")
        self.eventually(pane.cursor, (19, 2, True))
        self.assertEqual(pane.lines()[6][:19], "║ username     user")
        self.assertEqual(self.finish(pane, "C-c"), BLANK + "host\n")

    def test_up_and_down_do_nothing(self):
        pane = self.open()
        pane.type("abc")
        pane.keys("Left", "Up", "Down", "Up")
        self.eventually(pane.cursor, (17, 2, True))
        pane.type("X")
        self.assertEqual(self.finish(pane, "C-c"), BLANK * 2 + "abXc\n")

    def test_ctrl_c_and_quit_collect_like_save(self):
        for keys in (("C-c",), ("Tab",) * 4 + ("Enter",), ("Tab", "C-c"), ("BTab", "C-c")):
            with self.subTest(keys=keys):
                pane = self.open()
                pane.type("somehost")
                pane.keys("Tab")
                pane.type("db")
                before = len(self.log())
                self.assertEqual(self.finish(pane, *keys), BLANK + "somehost\n")
                self.assertEqual(len(self.log()) - before, 1)
                pane.close()

    def test_signal_keys_send_no_signal(self):
        pane = self.open()
        pane.type("a")
        pane.keys("C-z", "C-\\")
        time.sleep(0.3)
        self.assertEqual(pane.fmt("#{alternate_on}"), "1")
        self.assertFalse(pane.ended())
        pane.type("b")
        self.assertEqual(self.finish(pane, "C-c"), BLANK * 2 + "ab\n")

    def test_editing_keys(self):
        cases = [
            # (typed, keys, typed after, host name printed)
            ("hello world", ["C-a"], ">", ">hello world"),
            ("hello world", ["Home", "End"], "!", "hello world!"),
            ("hello", ["BSpace", "BSpace"], "", "hel"),
            ("hello", ["C-h"], "", "hell"),
            ("hello", ["Left", "Left", "DC"], "", "helo"),
            ("hello", ["Left", "Left", "C-k"], "", "hel"),
            ("hello world", ["C-u"], "new", "new"),
            ("foo bar  ", ["C-w"], "", "foo "),
            ("hello", ["M-a"], "<", "<hello"),
            ("hello", ["Home", "M-e"], ">", "hello>"),
            ("foo bar baz", ["M-b", "M-b"], "_", "foo _bar baz"),
            ("foo bar baz", ["M-Left"], "_", "foo bar _baz"),
            ("foo bar baz", ["Home", "M-f"], "_", "foo _bar baz"),
            ("foo bar baz", ["Home", "M-Right", "M-Right"], "_", "foo bar _baz"),
            ("ab", ["M-x"], "", "abx"),
            ("caf", [], "e\u0301!", "cafe\u0301!"),
            ("x\u4e16y", ["Left", "Left", "BSpace"], "", "\u4e16y"),
            ("x\u4e16y", ["Left", "Left", "DC"], "", "xy"),
        ]
        for typed, keys, after, want in cases:
            with self.subTest(typed=typed, keys=keys):
                pane = self.open()
                pane.type(typed)
                if keys:
                    pane.keys(*keys)
                if after:
                    pane.type(after)
                out = self.finish(pane, "Tab", "x", "Tab", "x", "C-c")
                self.assertEqual(out, want + "\n")
                pane.close()

    def test_password_is_masked_and_never_shown_or_written(self):
        pane = self.open()
        pane.type("h")
        pane.keys("Tab")
        pane.type("d")
        pane.keys("Tab")
        pane.type("u")
        pane.keys("Tab")
        pane.type("s3cr\u00e9t")
        self.eventually(lambda: pane.lines()[8], "║ password     ******" + " " * 58 + "║")
        lines = pane.lines()
        self.assertNotIn("s3cr", "\n".join(lines))
        self.assertEqual(pane.cursor(), (21, 8, True))
        out = self.finish(pane, "Enter", "Enter")
        self.assertEqual(out, "h\n")
        self.assertEqual(self.log(), [])
        screen = "\n".join(pane.lines()) + pane.tmux("capture-pane", "-p", "-S", "-100")
        self.assertNotIn("s3cr", screen)

    def test_long_text_stays_whole_and_scrolls(self):
        pane = self.open()
        text = "".join(chr(ord("a") + i % 26) for i in range(70)) + "END"
        pane.type(text)
        self.eventually(lambda: pane.lines()[2][15:78], text[-62:] + " ")
        self.assertEqual(pane.cursor(), (77, 2, True))
        pane.keys("Home")
        self.eventually(lambda: pane.lines()[2][15:78], text[:63])
        self.assertEqual(pane.cursor(), (15, 2, True))
        self.assertEqual(self.finish(pane, "C-c"), BLANK * 2 + text + "\n")


class MouseTest(FormTestCase):
    def test_clicks_focus_fields_and_place_the_insertion_point(self):
        pane = self.open()
        pane.click(20, 4)  # in the databaseName field
        pane.type("dbname")
        pane.click(17, 4)  # on its third character
        pane.type("_")
        pane.click(5, 6)  # on the username label: focus only
        pane.type("u")
        pane.click(60, 2)  # past the host name text: at its end
        pane.type("h")
        pane.click(40, 12)  # elsewhere: the focus stays
        pane.type("!")
        self.eventually(lambda: pane.lines()[2][15:17], "h!")
        self.assertEqual(pane.lines()[4][15:22], "db_name")
        self.assertEqual(pane.lines()[6][15:17], "u ")
        self.assertEqual(self.finish(pane, "C-c"), "h!\n")

    def test_click_on_a_button_presses_it(self):
        for x in (3, 14):  # Save, Quit
            with self.subTest(x=x):
                pane = self.open()
                pane.type("clicked")
                pane.click(x, 10)
                self.assertEqual(self.finish(pane), BLANK * 2 + "clicked\n")
                pane.close()

    def test_double_click_on_a_field_does_nothing_more(self):
        pane = self.open()
        pane.type("abc")
        pane.type("\x1b[<0;21;5M\x1b[<0;21;5m\x1b[<0;21;5M\x1b[<0;21;5m")
        self.eventually(pane.cursor, (15, 4, True))
        self.finish(pane, "C-c")


class CollectionTest(FormTestCase):
    def test_stdout_and_log_table(self):
        cases = [
            # (host, database, user) -> log entries, standard output
            (("h", "d", "u"), 0, "h\n"),
            (("", "d", "u"), 1, BLANK + "\n"),
            (("h", "", ""), 2, BLANK * 2 + "h\n"),
            (("", "", ""), 3, BLANK * 3 + "\n"),
            (("   ", "d", "u"), 0, "   \n"),  # blanks are a value
        ]
        for values, entries, out in cases:
            with self.subTest(values=values):
                pane = self.open()
                before = len(self.log())
                for value in values:
                    if value:
                        pane.type(value)
                    pane.keys("Tab")
                self.assertEqual(self.finish(pane, "C-c"), out)
                log = self.log()[before:]
                self.assertEqual(len(log), entries)
                for line in log:
                    self.assertIn(WARNING, line)
                pane.close()
        # Nothing but the log file is made or changed by the collection.
        files = sorted(os.listdir(os.path.join(self.home, ".mirth-lantern", "hosts")))
        self.assertEqual(files, [])

    def test_lines_go_to_the_terminal_after_it_is_given_back(self):
        pane = self.open(redirect=False)
        pane.type("onscreen")
        pane.keys("C-c")
        self.assertEqual(pane.wait_exit(), 0)
        self.assert_modes_restored(pane)
        lines = pane.lines()
        self.assertIn("onscreen", lines)
        self.assertEqual(lines.count(BLANK.strip()), 2)
        self.assertFalse(any("define database" in l for l in lines))


class PasteTest(FormTestCase):
    def test_multi_line_paste_fills_only_the_focused_field(self):
        pane = self.open()
        pane.paste("db.example.org\nsecond line\n\tend\n")
        self.eventually(lambda: pane.lines()[2][15:44], "db.example.orgsecond line end")
        self.eventually(pane.cursor, (15 + len("db.example.orgsecond line end"), 2, True))
        lines = pane.lines()
        self.assertEqual(lines[4][15:20], "     ")  # nothing reached the next field
        self.assertFalse(pane.ended())
        self.assertNotIn("200~", "\n".join(lines))  # the markers are not text
        pane.keys("Tab")
        pane.type("d")
        self.assertEqual(self.finish(pane, "C-c"), BLANK + "db.example.orgsecond line end\n")

    def test_a_paste_onto_a_button_does_nothing(self):
        pane = self.open()
        pane.type("h")
        pane.keys("Tab", "Tab", "Tab", "Tab")  # Save
        self.eventually(lambda: pane.cursor()[2], False)
        pane.paste("x\n\n")
        time.sleep(0.3)
        self.assertFalse(pane.ended())  # Save was not pressed
        pane.keys("Escape")
        self.eventually(pane.cursor, (16, 2, True))
        self.assertEqual(self.finish(pane, "C-c"), BLANK * 2 + "h\n")


class MonochromeTest(FormTestCase):
    """Terminals without colours: the fields and the focused element are marked with
    attributes, as dialog and whiptail mark them."""

    def test_fields_and_focus_are_marked_with_attributes(self):
        for term in ("vt100", "vt220"):
            with self.subTest(term=term):
                pane = self.open(env={"TERM": term})
                host = pane.attr_row(2)
                self.assertEqual({a for _, a in host[15:78]}, {frozenset({"underline", "reverse"})})
                self.assertEqual(host[14][1], frozenset())  # the label is plain
                self.assertEqual({a for _, a in pane.attr_row(4)[15:78]},
                                 {frozenset({"underline"})})
                self.assertEqual({a for _, a in pane.attr_row(10)[2:19]}, {frozenset()})
                pane.keys("Tab", "Tab", "Tab", "Tab")  # Save
                self.eventually(lambda: {a for _, a in pane.attr_row(10)[2:10]},
                                {frozenset({"reverse"})})
                buttons = pane.attr_row(10)
                self.assertEqual("".join(c for c, _ in buttons[2:10]), "  Save  ")
                self.assertEqual({a for _, a in buttons[11:19]}, {frozenset()})
                self.assertEqual({a for _, a in pane.attr_row(2)[15:78]},
                                 {frozenset({"underline"})})
                if term == "vt220":  # the cursor is hidden: the reverse block alone shows it
                    self.assertFalse(pane.cursor()[2])
                else:  # the vt100 cannot hide it: it stands on the label of Save
                    self.assertEqual(pane.cursor(), (4, 10, True))
                # No colour at all reaches these terminals.
                self.assertEqual({(c[1], c[2]) for y in (0, 2, 10) for c in pane.styled_row(y)},
                                 {(DEFAULT, DEFAULT)})
                self.finish(pane, "C-c")
                pane.close()


def run_on_pty(home, env, width, height, typed=b"", timeout=10):
    """Runs `add` on a fresh pseudo-terminal of the given size, types `typed` once the form is
    shown and then Ctrl-C; returns (every byte the program sent to the terminal, stdout)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    full_env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), **env}
    proc = subprocess.Popen([BINARY, "add"], stdin=slave, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=full_env, preexec_fn=take_terminal)
    os.close(slave)
    seen = b""
    sent = False
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the program has let go of the terminal
                break
            if not chunk:
                break
            seen += chunk
        if not sent and b"define" in seen:
            time.sleep(0.2)
            os.write(master, typed + b"\x03")
            sent = True
        if sent and proc.poll() is not None and not ready:
            break
    out, _ = proc.communicate(timeout=timeout)
    os.close(master)
    return seen, out


class AsciiLocaleTest(FormTestCase):
    def test_no_byte_at_or_above_0x80_reaches_the_terminal(self):
        cases = [
            # (TERM, LANG, width, what the title shows)
            ("xterm-256color", "C", 80, b"define database"),
            ("xterm-256color", "POSIX", 16, b"define databa$"),
            ("vt100", "C", 16, b"define databa$"),
            ("linux", "C", 40, b"define database"),
        ]
        for term, lang, width, title in cases:
            with self.subTest(term=term, lang=lang, width=width):
                seen, out = run_on_pty(self.home, {"TERM": term, "LANG": lang}, width, 24,
                                       typed="café 世".encode())
                self.assertIn(title, seen)
                high = [b for b in seen if b >= 0x80]
                self.assertEqual(high, [], seen[:400])
                self.assertEqual(out.splitlines()[-1], "café 世".encode())

    def test_utf8_locales_keep_the_double_lines(self):
        seen, _ = run_on_pty(self.home, {"TERM": "xterm-256color", "LANG": "C.UTF-8"}, 16, 24)
        self.assertIn("define databa…".encode(), seen)
        self.assertIn("╔".encode(), seen)


class WidthTest(FormTestCase):
    def test_emoji_edit_keeps_the_screen_in_step(self):
        pane = self.open()
        pane.type("x\U0001F44D\U0001F3FDy")
        self.eventually(pane.cursor, (19, 2, True))  # where the text says, whatever tmux drew
        pane.keys("Left", "BSpace")
        self.eventually(lambda: pane.lines()[2][15:20], "xy   ")
        self.assertEqual(pane.cursor(), (16, 2, True))
        self.assertEqual(pane.lines()[2], "║ hostname     xy" + " " * 62 + "║")
        pane.type("\U0001F468\u200D\U0001F469z")
        self.eventually(pane.cursor, (19, 2, True))
        pane.keys("Home")
        self.eventually(pane.cursor, (15, 2, True))
        pane.keys("DC", "DC", "End")
        self.eventually(lambda: pane.lines()[2][15:19], "zy  ")
        self.assertEqual(pane.cursor(), (17, 2, True))
        self.assertEqual(self.finish(pane, "C-c"), BLANK * 2 + "zy\n")


def pty_pictures(home, term, width, height, steps):
    """Runs `add` on a pseudo-terminal with TERM `term` and replays what it sends in pyte.
    Returns how the screen looks after the first frame and after each step: bytes to type, or a
    (width, height) to resize to. A look is each cell's character, foreground (none for a
    blank, whose foreground shows nothing), background, reverse and underline."""
    import pyte_screen  # only these cases need pyte
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": term,
           "LANG": "C.UTF-8"}
    proc = subprocess.Popen([BINARY, "add"], stdin=slave, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env, preexec_fn=take_terminal)
    os.close(slave)
    screen, stream = pyte_screen.screen_and_stream(width, height)

    def settle():
        # Everything the program sends for one step, until it has been quiet for a while.
        while select.select([master], [], [], 0.4)[0]:
            try:
                chunk = os.read(master, 1 << 20)
            except OSError:
                return
            if not chunk:
                return
            stream.feed(chunk)

    def look():
        return [[(c.data, None if c.data == " " else c.fg, c.bg, c.reverse, c.underscore)
                 for c in (screen.buffer[y][x] for x in range(screen.columns))]
                for y in range(screen.lines)]

    try:
        settle()
        pictures = [look()]
        for step in steps:
            if isinstance(step, tuple):
                screen.resize(step[1], step[0])
                fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", step[1], step[0], 0, 0))
            else:
                os.write(master, step)
            settle()
            pictures.append(look())
        os.write(master, b"\x03")
        proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    return pictures


class ErasedFramesTest(FormTestCase):
    """Where the terminal erases with the current background, the form's background and fields
    go out as erases rather than as blanks. What the screen shows must be what a terminal that
    gets every blank written shows: each erasing terminal beside a twin with the same colours
    that erases nothing of colour (screen has no bce, the vt100 no ech)."""

    STEPS = [b"hosts", (120, 40), b"\x15", b"\t" + b"p" * 70, b"\x7f\x7f\t\t\t", (16, 10),
             (80, 24)]

    def test_the_picture_is_the_one_written_blank_by_blank(self):
        first = {}
        for term, twin in (("xterm-256color", "screen-256color"),
                           ("tmux-256color", "screen-256color"),
                           ("rxvt-unicode-256color", "screen-256color"),
                           ("linux", "screen"), ("putty", "screen"), ("vt220", "vt100")):
            with self.subTest(term=term):
                erased = pty_pictures(self.home, term, 200, 60, self.STEPS)
                written = pty_pictures(self.home, twin, 200, 60, self.STEPS)
                self.assertEqual(len(erased), len(written))
                for step, (a, b) in enumerate(zip(erased, written)):
                    self.assertEqual(a, b, "after step %d" % step)
                first[term] = erased[0]
        # And the picture is the form's: one colour inside the border, another in the fields.
        picture = first["xterm-256color"]
        self.assertEqual("".join(c[0] for c in picture[2][:15]), "║ hostname     ")
        inside = {c[2] for c in picture[1][1:199]} | {c[2] for c in picture[2][78:199]}
        fields = {c[2] for c in picture[2][15:78]}
        self.assertEqual(len(inside), 1)
        self.assertEqual(len(fields), 1)
        self.assertNotIn("default", inside | fields)
        self.assertNotEqual(inside, fields)
        self.assertEqual({picture[y][x][2] for y in (1, 30) for x in (0, 199)}, {"default"})

    def test_in_tmux_the_erased_background_is_gray_to_the_border(self):
        pane = self.open(width=200, height=60)
        for y in (1, 2, 10, 58):
            row = pane.styled_row(y)
            self.assertEqual(len(row), 200, y)
            self.assertEqual(row[0][1:], (WHITE, DEFAULT), y)
            self.assertEqual(row[199][1:], (WHITE, DEFAULT), y)
            self.assertEqual({c[2] for c in row[80:199]}, {GRAY}, y)
        self.assertEqual({c[2] for c in pane.styled_row(2)[15:78]}, {BLUE})
        pane.tmux("resize-window", "-x", "120", "-y", "40")
        self.eventually(lambda: len(pane.lines()), 40)
        self.eventually(lambda: pane.lines()[39], "╚" + "═" * 118 + "╝")
        for y in (1, 2, 38):
            row = pane.styled_row(y)
            self.assertEqual({c[2] for c in row[80:119]}, {GRAY}, y)
            self.assertEqual(row[119][1:], (WHITE, DEFAULT), y)
        self.finish(pane, "C-c")


class WideTerminalTest(FormTestCase):
    def test_1100_columns_draw_1024(self):
        """The form is drawn for at most 1024 columns: on a wider terminal the right border
        stands in column 1023 and nothing is drawn beyond it."""
        pane = self.open(width=1100, height=24)
        lines = pane.lines()
        self.assertEqual(lines[0], "╔define database" + "═" * 1007 + "╗")
        self.assertEqual(lines[1], "║" + " " * 1022 + "║")
        self.assertEqual(lines[2], "║ hostname" + " " * 1013 + "║")
        self.assertEqual(lines[23], "╚" + "═" * 1022 + "╝")
        row = pane.styled_row(1)
        self.assertEqual(len(row), 1024)  # capture-pane leaves out the blank cells after it
        self.assertEqual({c[2] for c in row[1:1023]}, {GRAY})
        self.finish(pane, "C-c")


class GiveBackTest(FormTestCase):
    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_the_terminal_is_given_back_in_one_write(self):
        """Cursor shown, attributes reset, screen cleared, alternate screen left, keypad, mouse
        and paste off: all of it in one write of at most 40 bytes, the last one to the
        terminal."""
        if os.geteuid() != 0:
            # The form makes the process non-dumpable, and strace then follows it no further.
            self.skipTest("needs root to trace the form's writes with strace (CI runs as root)")
        trace = os.path.join(self.home, "trace")
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8"}
        proc = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=write", "-e", "signal=none",
                                 "-y", "-s", "4096", "-o", trace, BINARY, "add"],
                                stdin=slave, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=env, preexec_fn=take_terminal)
        os.close(slave)
        seen = b""
        deadline = time.time() + 20
        while b"define" not in seen and time.time() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                seen += os.read(master, 65536)
        os.write(master, b"\x03")
        proc.wait(timeout=20)
        while select.select([master], [], [], 0.1)[0]:
            try:
                if not os.read(master, 65536):
                    break
            except OSError:
                break
        os.close(master)
        with open(trace) as f:
            writes = [line for line in f if re.search(r"write\(\d+</dev/tty>", line)]
        pieces = [r"\33[?25h", r"\33[m", r"\33[2J", r"\33[?1049;1006;1000;2004;1l\33>"]
        giving_back = [w for w in writes if any(p in w for p in pieces[3:])]
        self.assertEqual(len(giving_back), 1, giving_back)
        self.assertIs(giving_back[0], writes[-1])
        for piece in pieces:
            self.assertIn(piece, giving_back[0])
        self.assertTrue(re.search(r"\) = (\d+)$", giving_back[0].strip()), giving_back[0])
        self.assertLessEqual(int(giving_back[0].strip().rsplit(" ", 1)[1]), 40)


class FailureTest(FormTestCase):
    def test_no_terminal_description_panics_with_status_2(self):
        for term in (None, "", "no-such-terminal-anywhere"):
            with self.subTest(term=term):
                pane = Pane(self, env={"TERM": term})
                self.assertEqual(pane.wait_exit(), 2)
                err = pane.read("err")
                self.assertTrue(err.startswith("panic: exit status "), err)
                self.assertGreater(len(err.splitlines()), 1)  # the trace follows
                self.assertEqual(pane.read("out"), "")
                self.assertEqual(self.log(), [])
                self.assert_modes_restored(pane)
                self.assertNotIn("define", "\n".join(pane.lines()))
                pane.close()

    def test_unsupported_character_set_panics(self):
        pane = Pane(self, env={"LANG": None, "LC_ALL": "en_US.ISO-8859-1"})
        self.assertEqual(pane.wait_exit(), 2)
        self.assertTrue(pane.read("err").startswith("panic: character set not supported\n"))
        self.assertEqual(pane.read("out"), "")
        self.assert_modes_restored(pane)

    def test_no_controlling_terminal_panics(self):
        home_env = dict(os.environ, HOME=self.home, TERM="xterm-256color", LANG="C.UTF-8")
        result = subprocess.run([BINARY, "add"], env=home_env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, timeout=20)
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stderr.startswith(b"panic: "), result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.log(), [])

    def test_signals_from_outside_give_the_terminal_back(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(sig=sig):
                pane = self.open()
                pane.type("secret-ish")
                os.kill(pane.pid(), sig)
                self.assertEqual(pane.wait_exit(), 128 + sig)
                self.assert_modes_restored(pane)
                self.assertEqual(pane.read("out"), "")
                self.assertNotIn("define", "\n".join(pane.lines()))
                pane.close()


if __name__ == "__main__":
    unittest.main()

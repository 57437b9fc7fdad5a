#!/usr/bin/python3
"""The file logger seen from outside: each case runs the log driver in a fresh HOME and looks at
standard output, standard error, the exit status and the log file."""

import calendar
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

DRIVER = os.environ["LOG_DRIVER"]
SHRUG = "\u00af\\_(\u30c4)_/\u00af\n".encode()
NOTICE = b'level=info msg="Failed to log to file, using default stderr"\n'
STAMP = rb'time="(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)Z" '
SETTINGS_VARIABLES = ("CONFIGHOME", "HOSTSDIRECTORY", "LOGSDIRECTORY", "CONFIGDIRECTORY",
                      "LOGLEVEL", "LOGFILE")


def plain_line(rest):
    """A pattern for one plain-form line at UTC: the timestamp, then `rest` exactly."""
    return re.compile(b"^" + STAMP + re.escape(rest) + b"$")


class FileLogger(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="logger-home-")
        os.chmod(self.home, 0o755)
        self.logs = os.path.join(self.home, ".mirth-lantern", "logs")
        self.log = os.path.join(self.logs, "log")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def make_tree(self):
        os.makedirs(self.logs)
        for name in ("hosts", "config"):
            os.makedirs(os.path.join(self.home, ".mirth-lantern", name))

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in SETTINGS_VARIABLES}
        env.update(HOME=self.home, TZ="UTC0")
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run_driver(self, *args, defaults=True, env=None, unprivileged=False):
        command = [DRIVER] + (["--defaults"] if defaults else []) + list(args)
        if unprivileged and os.geteuid() == 0:
            # Root passes every permission check; the case only means something as a plain user.
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
        before = time.time()
        result = subprocess.run(command, env=env or self.env(), capture_output=True, timeout=60,
                                preexec_fn=lambda: os.umask(0o022))
        self.window = (int(before), int(time.time()) + 1)
        return result

    def read_log(self):
        with open(self.log, "rb") as f:
            return f.read()

    def assert_plain(self, line, rest):
        match = plain_line(rest).match(line)
        self.assertIsNotNone(match, line)
        stamp = calendar.timegm(time.strptime(match.group(1).decode(), "%Y-%m-%dT%H:%M:%S"))
        self.assertTrue(self.window[0] <= stamp <= self.window[1], line)

    def test_warn_and_info_append_one_line_each(self):
        self.make_tree()
        r = self.run_driver("warn", "zero length input value not allowed", "toolkit=form")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(os.stat(self.log).st_mode & 0o777, 0o644)
        first = self.read_log()
        self.assert_plain(first,
                          b'level=warning msg="zero length input value not allowed" toolkit=form\n')

        r = self.run_driver("info", "done", "b=1", "B=x y", "a=", "msg=moved")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        content = self.read_log()
        self.assertTrue(content.startswith(first))
        self.assert_plain(content[len(first):],
                          b'level=info msg=done B="x y" a= b=1 fields.msg=moved\n')

    def test_local_time_zone_offset(self):
        self.make_tree()
        self.run_driver("warn", "w", env=self.env(TZ="<+01>-1"))
        self.assertRegex(self.read_log(),
                         rb'^time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+01:00" level=warning msg=w\n$')

    def test_empty_detail_has_no_msg_pair(self):
        self.make_tree()
        self.run_driver("warn", "", "toolkit=form")
        self.assert_plain(self.read_log(), b"level=warning toolkit=form\n")

    def test_other_types_shrug_and_still_create_the_file(self):
        self.make_tree()
        for kind in ("Warn", "warning", "INFO", ""):
            r = self.run_driver(kind, "detail")
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, SHRUG, b""), kind)
            self.assertEqual(self.read_log(), b"", kind)

    def test_any_log_level_still_writes_warnings_and_infos(self):
        self.make_tree()
        for level in ("error", "DEBUG", "panic"):
            self.run_driver("warn", level, env=self.env(LOGLEVEL=level))
            self.run_driver("info", level, env=self.env(LOGLEVEL=level))
        self.assertEqual(self.read_log().count(b"\n"), 6)

    def test_home_unset_or_empty_is_fatal(self):
        self.make_tree()
        for home in (None, ""):
            r = self.run_driver("warn", "never", env=self.env(HOME=home))
            self.assertEqual((r.returncode, r.stdout), (1, b""))
            self.assert_plain(r.stderr, b'level=fatal msg="$HOME is not defined"\n')
        self.assertFalse(os.path.exists(self.log))

    def test_home_unset_on_a_terminal(self):
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([DRIVER, "--defaults", "warn", "never"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=slave,
                                 env=self.env(HOME=None))
            os.close(slave)
            out = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO once the last writer has gone
                    break
                if not chunk:
                    break
                out += chunk
            self.assertEqual(p.wait(timeout=60), 1)
        finally:
            os.close(master)
        # The terminal turns the line feed into CR LF on its way to us.
        self.assertEqual(out, b"\x1b[31mFATA\x1b[0m[0000] $HOME is not defined" + b" " * 25 +
                         b"\r\n")

    def test_missing_logs_directory(self):
        r = self.run_driver("warn", "lost", "toolkit=form")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"open " + self.log.encode() + b": no such file or directory\n")
        self.assert_plain(r.stderr, NOTICE)
        self.assertFalse(os.path.exists(self.log))

    def test_empty_settings_give_the_home_directory(self):
        self.make_tree()
        r = self.run_driver("warn", "lost", defaults=False)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"open " + self.home.encode() + b"//: is a directory\n")
        self.assert_plain(r.stderr, NOTICE)
        self.assertEqual(sorted(os.listdir(self.home)), [".mirth-lantern"])

    def test_logs_path_through_a_file(self):
        os.makedirs(os.path.join(self.home, ".mirth-lantern"))
        with open(self.logs, "w"):
            pass
        r = self.run_driver("warn", "lost")
        self.assertEqual(r.stdout, b"open " + self.log.encode() + b": not a directory\n")
        self.assert_plain(r.stderr, NOTICE)

    def test_log_file_not_writable(self):
        self.make_tree()
        os.chmod(self.logs, 0o777)
        with open(self.log, "wb") as f:
            f.write(b"old line\n")
        os.chmod(self.log, 0o444)
        r = self.run_driver("warn", "lost", unprivileged=True)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"open " + self.log.encode() + b": permission denied\n")
        self.assert_plain(r.stderr, NOTICE)
        self.assertEqual(self.read_log(), b"old line\n")

    def test_logs_directory_not_writable(self):
        self.make_tree()
        os.chmod(self.logs, 0o555)
        r = self.run_driver("info", "lost", unprivileged=True)
        self.assertEqual(r.stdout, b"open " + self.log.encode() + b": permission denied\n")
        self.assert_plain(r.stderr, NOTICE)
        self.assertFalse(os.path.exists(self.log))

    def test_write_error(self):
        self.make_tree()
        os.symlink("/dev/full", self.log)
        r = self.run_driver("warn", "lost", "toolkit=form")
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertEqual(r.stderr, b"Failed to write to log, write " + self.log.encode() +
                         b": no space left on device\n")

    def test_fifo_without_a_reader_fails_the_open_instead_of_waiting_for_one(self):
        self.make_tree()
        os.mkfifo(self.log)
        r = self.run_driver("warn", "lost")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"open " + self.log.encode() + b": no such device or address\n")
        self.assert_plain(r.stderr, NOTICE)

    def traced_env(self):
        """The environment for a driver under strace: the leak checker of a sanitizer build
        cannot work in a traced process, and would fail it."""
        return self.env(ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")

    def timed_driver(self, *args, prefix=()):
        start, before = time.monotonic(), time.time()
        command = list(prefix) + [DRIVER, "--defaults"] + list(args)
        r = subprocess.run(command, env=self.traced_env() if prefix else self.env(),
                           capture_output=True, timeout=60)
        self.window = (int(before), int(time.time()) + 1)
        return r, time.monotonic() - start

    def lost(self, reason):
        return b"Failed to write to log, write " + self.log.encode() + b": " + reason + b"\n"

    def test_fifo_whose_reader_stops_reading_costs_each_line_two_seconds(self):
        self.make_tree()
        os.mkfifo(self.log)
        reader = os.open(self.log, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        filler = os.open(self.log, os.O_WRONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, filler)
        try:
            while True:
                os.write(filler, b"f" * 4096)
        except BlockingIOError:
            pass
        r, took = self.timed_driver("--count", "3", "warn", "lost", "toolkit=form")
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertEqual(r.stderr, self.lost(b"resource temporarily unavailable") * 3)
        self.assertTrue(5.5 < took < 15, took)

    def test_a_readers_locks_delay_no_line(self):
        # Another user who may only read the log takes every lock a reader can: an flock(2)
        # lock and a shared record lock over the whole file.
        if os.geteuid() != 0:
            self.skipTest("needs root to lock the log as another user (setpriv)")
        self.make_tree()
        with open(self.log, "wb"):
            pass
        locker = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable,
             "-c", "import fcntl, sys, time\n"
                   "f = open(sys.argv[1], 'rb')\n"
                   "fcntl.flock(f, fcntl.LOCK_SH)\n"
                   "fcntl.lockf(f, fcntl.LOCK_SH)\n"
                   "print('locked', flush=True)\n"
                   "time.sleep(60)\n", self.log], stdout=subprocess.PIPE)
        self.addCleanup(locker.stdout.close)
        self.addCleanup(locker.wait)
        self.addCleanup(locker.kill)
        self.assertEqual(locker.stdout.readline(), b"locked\n")
        r, took = self.timed_driver("--count", "3", "warn", "zero length input value not allowed",
                                    "toolkit=form")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertLess(took, 1.5)
        lines = self.read_log().splitlines(keepends=True)
        self.assertEqual(len(lines), 3)
        for line in lines:
            self.assert_plain(line, b'level=warning msg="zero length input value not allowed" '
                                    b'toolkit=form\n')

    def test_a_writer_that_stalls_in_its_turn_costs_the_next_line_not_its_own(self):
        # The first writer stops for three seconds inside its turn (strace holds its fallocate);
        # the second waits two, then loses its line and says so. The first line is written
        # whole afterwards and nothing is taken from the file.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.make_tree()
        with open(self.log, "wb") as f:
            f.write(b"before\n")
        begun = time.time()
        stalled = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fallocate",
             "-e", "inject=fallocate:delay_enter=3000000", DRIVER, "--defaults", "warn", "first"],
            env=self.traced_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        with open(self.log, "rb") as f:
            while self.lock_seen(f) != fcntl.F_WRLCK and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual(self.lock_seen(f), fcntl.F_WRLCK)
        r, took = self.timed_driver("warn", "second")
        out, err = stalled.communicate(timeout=30)
        self.assertEqual((stalled.returncode, out, err), (0, b"", b""))
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertEqual(r.stderr, self.lost(b"resource temporarily unavailable"))
        self.assertTrue(1.9 < took < 10, took)
        self.window = (int(begun), int(time.time()) + 1)
        log = self.read_log()
        self.assertTrue(log.startswith(b"before\n"), log)
        self.assert_plain(log[len(b"before\n"):], b"level=warning msg=first\n")

    @staticmethod
    def lock_seen(f):
        """The kind of record lock another open of the file meets."""
        query = struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        return struct.unpack("hhqqi", fcntl.fcntl(f, fcntl.F_OFD_GETLK, query))[0]

    def test_a_quota_is_no_room_like_a_full_disk(self):
        # The quota runs out at the reservation or at the write itself (strace makes the call
        # fail): either way the line is lost whole and reported.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.make_tree()
        with open(self.log, "wb") as f:
            f.write(b"before\n")
        for call in ("fallocate", "write"):
            with self.subTest(call=call):
                inject = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                          "-e", "inject=%s:error=EDQUOT:when=1" % call]
                r, _ = self.timed_driver("warn", "lost", prefix=inject)
                self.assertEqual((r.returncode, r.stdout), (0, b""))
                self.assertEqual(r.stderr, self.lost(b"disk quota exceeded"))
                self.assertEqual(self.read_log(), b"before\n")

    def test_many_processes_leave_every_line_whole(self):
        # No log file at the start, so the processes also race to create it: a create step that
        # truncated would wipe lines that others had already appended. Lines longer than a
        # pipe takes at once (PIPE_BUF) and than 64 KiB, into a file and into a FIFO.
        for kind, size, lines in (("file", 300, 40), ("file", 70000, 3), ("fifo", 5000, 10)):
            with self.subTest(kind=kind, size=size):
                shutil.rmtree(os.path.join(self.home, ".mirth-lantern"), ignore_errors=True)
                self.make_tree()
                self.assert_writers_leave_lines_whole(kind, size, lines)

    def assert_writers_leave_lines_whole(self, kind, size, lines):
        processes = 32
        detail = "x" * size
        reader = None
        if kind == "fifo":
            os.mkfifo(self.log)
            got = open(os.path.join(self.home, "got"), "w+b")
            self.addCleanup(got.close)
            reader = subprocess.Popen(["cat", self.log], stdout=got)
            held = os.open(self.log, os.O_WRONLY)  # keeps the reader going between writers
        start = "%.3f" % (time.time() + 0.5)
        children = [
            subprocess.Popen([DRIVER, "--defaults", "--count", str(lines), "--start-at", start,
                              "warn", detail, "proc=%d" % i], env=self.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for i in range(processes)
        ]
        for child in children:
            out, err = child.communicate(timeout=120)
            self.assertEqual((child.returncode, out, err), (0, b"", b""))
        if reader is not None:
            os.close(held)
            reader.wait(timeout=60)
            got.seek(0)
            content = got.read()
        else:
            content = self.read_log()
        self.assertTrue(content.endswith(b"\n"))
        whole = re.compile(STAMP + b"level=warning msg=" + detail.encode() + rb" proc=(\d+)$")
        counts = {}
        for line in content.split(b"\n")[:-1]:
            match = whole.match(line)
            self.assertIsNotNone(match, line[:120])
            counts[match.group(2)] = counts.get(match.group(2), 0) + 1
        self.assertEqual(counts, {str(i).encode(): lines for i in range(processes)})
    def test_writers_under_file_size_limits_lose_lines_whole_and_never_die(self):
        # 50 writers, each with a file size limit (`ulimit -f`) somewhere near the log's size,
        # taking turns, and beside each other under a reader's lock, where the end a write meets
        # is not the one its writer saw. Each line is whole or lost whole and reported, and no
        # writer dies of SIGXFSZ.
        import resource
        prefill = (b"p" * 99 + b"\n") * 10
        for beside in (False, True):
            with self.subTest(beside=beside):
                shutil.rmtree(os.path.join(self.home, ".mirth-lantern"), ignore_errors=True)
                self.make_tree()
                with open(self.log, "wb") as f:
                    f.write(prefill)
                reader = open(self.log, "rb")
                self.addCleanup(reader.close)
                if beside:
                    fcntl.lockf(reader, fcntl.LOCK_SH)
                start = "%.3f" % (time.time() + 0.5)
                children = []
                for i in range(50):
                    limit = len(prefill) + 37 * i

                    def limited(limit=limit):
                        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                    children.append(subprocess.Popen(
                        [DRIVER, "--defaults", "--count", "3", "--start-at", start, "warn", "z",
                         "proc=%d" % i], env=self.env(), stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, preexec_fn=limited))
                lost = {}
                for i, child in enumerate(children):
                    out, err = child.communicate(timeout=120)
                    self.assertEqual((child.returncode, out), (0, b""), "writer %d" % i)
                    reports = err.splitlines()
                    for report in reports:
                        self.assertEqual(report, b"Failed to write to log, write " +
                                         self.log.encode() + b": file too large")
                    lost[i] = len(reports)
                reader.close()
                content = self.read_log()
                self.assertTrue(content.startswith(prefill))
                whole = re.compile(STAMP + rb"level=warning msg=z proc=(\d+)$")
                written = {i: 0 for i in range(50)}
                for line in content[len(prefill):].split(b"\n")[:-1]:
                    match = whole.match(line)
                    self.assertIsNotNone(match, line)
                    written[int(match.group(2))] += 1
                self.assertTrue(content.endswith(b"\n"))
                for i in range(50):
                    self.assertEqual(written[i] + lost[i], 3, "writer %d" % i)
                if beside:
                    # Near the limit, with others appending: every line is given up.
                    self.assertEqual(content, prefill)
                else:
                    self.assertGreater(len(content), len(prefill))


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""Faults from outside, against the real binary: a full disk under the settings file and the log
file, many processes logging at once, signals and a vanishing terminal while the form is shown,
and home directories that are files, unreadable, or spelled with extra slashes.

The full-disk cases mount a small tmpfs in a private mount namespace (unshare -m); the test file
re-runs itself inside it ("inside" mode below) so that the mount lives exactly as long as the
case."""

import fcntl
import grp
import json
import os
import pwd
import pty
import re
import resource
import select
import shlex
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time
import unittest

from harness import BINARY, HomeTestCase, as_user, clean_env, run, tree
from pane import Pane

# Sends log requests straight to the file logger, many processes at once (tests/logger).
LOG_DRIVER = os.path.join(os.environ.get("MIRTH_BUILD_DIR", ""), "tests", "logger", "log_driver")

UNPRIVILEGED = "nobody"
BLANK = b"blank value provided. unable to save config, please retry.\n"
EMPTY_FORM = BLANK * 3 + b"\n"  # three blank values, then the (empty) host name
WARNING = re.compile(rb'^time="[0-9T:+Z-]{20,25}" level=warning '
                     rb'msg="zero length input value not allowed" toolkit=form$')
SETTINGS_LINE = re.compile(rb'^[a-z]+ = "[^"\\]*"$')
PAGE = 4096
# Whole lines up to 30 bytes short of a page boundary: the next line starts in a page that has
# room for 30 bytes only, and on a full disk the page after it cannot be had.
LOG_30_SHORT_OF_A_PAGE = ((b"x" * 99 + b"\n") * ((2 * PAGE - 30) // 100) +
                          b"y" * ((2 * PAGE - 30) % 100 - 1) + b"\n")


def form_env(home, **extra):
    return clean_env(home, **{"TERM": "xterm-256color", "LANG": "C.UTF-8", **extra})


class Form:
    """`add` on a pseudo-terminal of its own: standard output goes to a file (or, with
    `stdout_path` None, to a pipe whose reader is gone), the screen bytes are collected, and
    keys can be sent once the form is on screen."""

    def __init__(self, env, stdout_path, user=None, cwd=None, core_dumps=False, file_size=None):
        self.screen = b""
        self.status = None
        command = [BINARY, "add"]
        if user is not None:
            command = as_user(user, command)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: stdout to the file, then the program
            try:
                if cwd is not None:
                    os.chdir(cwd)
                if core_dumps:
                    resource.setrlimit(resource.RLIMIT_CORE,
                                       (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
                if file_size is not None:
                    resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
                if stdout_path is None:
                    reader, out = os.pipe()
                    os.close(reader)
                else:
                    out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
                os.dup2(out, 1)
                # As a shell starts it: Python ignores SIGPIPE, and exec would pass that on.
                signal.signal(signal.SIGPIPE, signal.SIG_DFL)
                os.execvpe(command[0], command, env)
            finally:
                os._exit(127)

    def pump(self, timeout):
        """Reads what is there within `timeout`; False once the terminal is closed."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.screen += data
        return bool(data)

    def shown(self):
        return b"define database" in self.screen

    def wait_shown(self, timeout=20):
        deadline = time.time() + timeout
        while not self.shown() and time.time() < deadline:
            if not self.pump(0.05):
                break
        return self.shown()

    def send(self, data):
        os.write(self.fd, data)

    def finish(self, timeout=20):
        """Reads until the program ends; returns its wait status."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                break
            self.pump(0.05)
        else:
            os.kill(self.pid, signal.SIGKILL)
            _, self.status = os.waitpid(self.pid, 0)
        # What it wrote just before it ended may still wait in the terminal: read it to the end.
        while select.select([self.fd], [], [], 0.5)[0]:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            self.screen += data
        os.close(self.fd)
        return self.status


def close_empty_form(env, stdout_path, user=None):
    """Opens the form, closes it with Ctrl-C and every field empty; returns (status, screen)."""
    form = Form(env, stdout_path, user)
    shown = form.wait_shown()
    form.send(b"\x03")
    status = form.finish()
    if not shown:
        raise AssertionError("the form never showed: %r" % form.screen[-300:])
    return status, form.screen


def exit_code(status):
    return os.waitstatus_to_exitcode(status)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- inside a private mount namespace -------------------------------------------------------

def fill(directory):
    """Takes every free page of the file system that holds `directory`."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        for chunk in (PAGE * 16, PAGE, 1):
            try:
                while True:
                    f.write(b"\0" * chunk)
            except OSError:
                pass


def make_tree(home):
    base = os.path.join(home, ".mirth-lantern")
    for sub in ("logs", "hosts", "config"):
        os.makedirs(os.path.join(base, sub))
    return base


def settings_result(base, result):
    config = os.path.join(base, "config")
    result["listing"] = sorted(os.listdir(config))
    settings = os.path.join(config, "config.toml")
    result["size"] = os.path.getsize(settings) if os.path.exists(settings) else None


def signal_in_temporary(sig, work, result):
    """`load` without /proc, so config.toml goes through a temporary name; strace holds its
    flush for three seconds, and `sig` arrives meanwhile."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "none", "/proc"], check=True)
    home = os.path.join(work, "home")
    base = make_tree(home)
    trace = os.path.join(work, "trace")
    traced = subprocess.Popen(["strace", "-ff", "-qq", "-o", trace, "-e", "trace=fsync",
                               "-e", "inject=fsync:delay_enter=3000000", BINARY, "load"],
                              # A sanitizer build's leak checker cannot work in a traced process.
                              env=clean_env(home, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                                            ":detect_leaks=0"),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    config = os.path.join(base, "config")
    deadline = time.time() + 10
    while not os.listdir(config) and time.time() < deadline:
        time.sleep(0.02)
    result["seen"] = os.listdir(config)
    pids = [name.rsplit(".", 1)[1] for name in os.listdir(work) if name.startswith("trace.")]
    os.kill(int(pids[0]), getattr(signal, sig))
    result["rc"] = traced.wait(timeout=30)
    settings_result(base, result)


def settings_on_fat(scenario, work, result):
    """`load` on a FAT file system through FUSE (fusefat): no O_TMPFILE, no hard links, no
    rename without replacing."""
    image, mnt = os.path.join(work, "fat.img"), os.path.join(work, "mnt")
    with open(image, "wb") as f:
        f.truncate(2 << 20)
    subprocess.run(["mkfs.fat", image], check=True, capture_output=True)
    subprocess.run(["fusefat", "-o", "rw+", image, mnt], check=True, capture_output=True)
    try:
        home = os.path.join(mnt, "home")
        base = make_tree(home)
        command, env = [BINARY, "load"], clean_env(home)
        if scenario == "settings-fat-full":
            fill(mnt)
        elif scenario.startswith("settings-fat-fails-"):
            # strace makes a call fail: the first write or fsync is the temporary's, which
            # cannot be put in place; the second is that of the file under its own name.
            call, when = scenario.split("-")[3:5]
            command = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                       "-e", "inject=%s:error=ENOSPC:when=%s" % (call, when)] + command
            env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        loaded = subprocess.run(command, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                                timeout=30)
        result["rc"], result["stdout"] = loaded.returncode, loaded.stdout.decode()
        settings_result(base, result)
    finally:
        subprocess.run(["fusermount", "-u", mnt])


def lock_as_reader(log):
    """Has another user, who may only read `log`, take every lock a reader can on it (an
    flock(2) one and a shared record lock over the whole file) and keep them."""
    locker = subprocess.Popen(
        ["setpriv", "--reuid=" + UNPRIVILEGED, "--regid=nogroup", "--clear-groups",
         sys.executable, "-c", "import fcntl, sys, time\n"
         "f = open(sys.argv[1], 'rb')\n"
         "fcntl.flock(f, fcntl.LOCK_SH)\n"
         "fcntl.lockf(f, fcntl.LOCK_SH)\n"
         "print('locked', flush=True)\n"
         "time.sleep(60)\n", log], stdout=subprocess.PIPE)
    assert locker.stdout.readline() == b"locked\n"
    return locker


def unlock(locker):
    locker.kill()
    locker.wait()
    locker.stdout.close()


def log_on_full_ext2(scenario, work, result):
    """Log lines on a full ext2 file system, which cannot reserve room: the log made
    append-only (chattr +a), or locked by another user who may only read it while two writers
    log at once."""
    image, mnt = os.path.join(work, "ext2.img"), os.path.join(work, "mnt")
    with open(image, "wb") as f:
        f.truncate(1 << 20)
    subprocess.run(["mke2fs", "-q", "-t", "ext2", "-m", "0", "-b", "1024", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, mnt], check=True)
    os.chmod(work, 0o755)  # for the other user, on the way to the log
    locker = None
    try:
        home = os.path.join(mnt, "home")
        os.makedirs(home, mode=0o755)
        base = make_tree(home)
        log = os.path.join(base, "logs", "log")
        with open(log, "wb") as f:
            f.write(LOG_30_SHORT_OF_A_PAGE)
        os.chmod(log, 0o644)
        fill(mnt)
        writers = 1
        if scenario == "log-ext2-append-only":
            subprocess.run(["chattr", "+a", log], check=True)
        else:
            writers = 2
            locker = lock_as_reader(log)
        start = time.monotonic()
        drivers = [subprocess.Popen([LOG_DRIVER, "--defaults", "--count", "3", "warn",
                                     "zero length input value not allowed", "toolkit=form"],
                                    env=clean_env(home), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                   for _ in range(writers)]
        reports = b"".join(d.communicate(timeout=60)[1] for d in drivers).splitlines()
        result["took"] = time.monotonic() - start
        result["rc"] = sorted({d.returncode for d in drivers})
        lost = b"Failed to write to log, write " + log.encode() + b": no space left on device"
        result["lost"] = reports.count(lost)
        result["other_stderr"] = [r.decode(errors="replace") for r in reports if r != lost]
        shutil.copy(log, os.path.join(work, "log"))
    finally:
        if locker is not None:
            unlock(locker)
        subprocess.run(["chattr", "-a", os.path.join(mnt, "home/.mirth-lantern/logs/log")],
                       capture_output=True)
        subprocess.run(["umount", mnt])


# The largest file ext4 holds with 4 KiB blocks.
EXT4_LARGEST = 17592186040320


def log_at_ext4s_largest_file(scenario, work, result):
    """A sparse log on ext4 50 bytes short of the largest file ext4 holds: each line would be
    cut there, so each is lost whole and reported, with room reserved first and without."""
    image, mnt = os.path.join(work, "ext4.img"), os.path.join(work, "mnt")
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    subprocess.run(["mke2fs", "-q", "-t", "ext4", "-b", "4096", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, mnt], check=True)
    try:
        home = os.path.join(mnt, "home")
        os.makedirs(home, mode=0o755)
        log = os.path.join(make_tree(home), "logs", "log")
        with open(log, "wb") as f:
            f.truncate(EXT4_LARGEST - 50)
        reports = []
        for reserve in ([], ["--no-fallocate"]):
            driver = subprocess.run([LOG_DRIVER, "--defaults"] + reserve +
                                    ["--count", "2", "warn", "zero length input value not allowed",
                                     "toolkit=form"], env=clean_env(home),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            result.setdefault("rc", []).append(driver.returncode)
            reports += driver.stderr.decode(errors="replace").splitlines()
        result["reports"] = reports
        result["log"] = log
        result["size"] = os.path.getsize(log)
    finally:
        subprocess.run(["umount", mnt])


def inside(scenario, work):
    """Runs one full-disk case on a fresh 64 KiB tmpfs at work/mnt; leaves what it saw in
    work/result.json and copies of the files written in work/."""
    special = {"settings-signal-": lambda r: signal_in_temporary(scenario.split("-")[2], work, r),
               "settings-fat": lambda r: settings_on_fat(scenario, work, r),
               "log-ext2-": lambda r: log_on_full_ext2(scenario, work, r),
               "log-ext4-largest": lambda r: log_at_ext4s_largest_file(scenario, work, r)}
    for prefix, run_case in special.items():
        if scenario.startswith(prefix):
            result = {}
            run_case(result)
            with open(os.path.join(work, "result.json"), "w") as f:
                json.dump(result, f)
            return
    mnt = os.path.join(work, "mnt")
    # settings-inodes-<n>: room for pages but only n inodes, so that the temporary file may get
    # the last one and the link into place (which tmpfs counts as one more) fails.
    inodes = scenario.split("-")[2] if scenario.startswith("settings-inodes-") else None
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755" +
                    (",nr_inodes=" + inodes if inodes else ""), "tmpfs", mnt], check=True)
    home = os.path.join(mnt, "home")
    base = os.path.join(home, ".mirth-lantern")
    for sub in ("logs", "hosts", "config"):
        os.makedirs(os.path.join(base, sub))
    out, err = os.path.join(work, "stdout"), os.path.join(work, "stderr")
    result = {}
    if scenario.startswith("settings"):
        if not inodes:
            fill(mnt)
        with open(out, "wb") as o, open(err, "wb") as e:
            result["rc"] = subprocess.run([BINARY, "load"], env=clean_env(home), stdout=o,
                                          stderr=e, stdin=subprocess.DEVNULL,
                                          timeout=30).returncode
        settings = os.path.join(base, "config", "config.toml")
        result["listing"] = os.listdir(os.path.join(base, "config"))
        result["exists"] = os.path.exists(settings)
        if result["exists"]:
            shutil.copy(settings, os.path.join(work, "config.toml"))
    elif scenario == "log":
        # The settings file first, while there is room, so that only the log meets the full disk.
        subprocess.run([BINARY, "load"], env=clean_env(home), stdout=subprocess.DEVNULL,
                       check=True, timeout=30)
        log = os.path.join(base, "logs", "log")
        with open(log, "wb") as f:
            f.write(LOG_30_SHORT_OF_A_PAGE)
        result["before"] = os.path.getsize(log)
        fill(mnt)
        status, _ = close_empty_form(form_env(home), out)
        result["rc"] = exit_code(status)
        shutil.copy(log, os.path.join(work, "log"))
    elif scenario.startswith("writers-"):
        # writers-<processes>-<fallocate|none>[-locked]: that many processes log 20 lines each
        # at the same moment into a log whose last page has room for about 20 lines, and no
        # more pages; with "locked", another user who may only read the log holds it locked.
        _, processes, reserve, *locked = scenario.split("-")
        log = os.path.join(base, "logs", "log")
        with open(log, "wb") as f:
            f.write((b"x" * 99 + b"\n") * 20)
        os.chmod(log, 0o644)
        fill(mnt)
        if locked:
            os.chmod(work, 0o755)  # for the other user, on the way to the log
            locker = lock_as_reader(log)
        command = [LOG_DRIVER, "--defaults", "--count", "20", "--start-at", str(time.time() + 2)]
        if reserve == "none":
            command.append("--no-fallocate")
        command += ["warn", "zero length input value not allowed", "toolkit=form"]
        start = time.monotonic()
        drivers = [subprocess.Popen(command, env=clean_env(home), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                   for _ in range(int(processes))]
        reports = b"".join(d.communicate(timeout=60)[1] for d in drivers).splitlines()
        result["took"] = time.monotonic() - start
        if locked:
            unlock(locker)
        lost = b"Failed to write to log, write " + log.encode() + b": no space left on device"
        result["rc"] = sorted({d.returncode for d in drivers})
        result["lost"] = reports.count(lost)
        result["other_stderr"] = [r.decode(errors="replace") for r in reports if r != lost]
        shutil.copy(log, os.path.join(work, "log"))
    with open(os.path.join(work, "result.json"), "w") as f:
        json.dump(result, f)


def need_mounts(test):
    """Skips `test`, saying why, where no tmpfs can be mounted in a private namespace (as a
    user other than root)."""
    with tempfile.TemporaryDirectory(prefix="mirth-fault-") as mnt:
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-t",
                                "tmpfs", "-o", "size=8k", "tmpfs", mnt], capture_output=True)
    if probe.returncode != 0:
        test.skipTest("cannot mount a tmpfs in a private namespace (root can): " +
                      probe.stderr.decode().strip())


def in_namespace(test, scenario):
    """Runs `scenario` in a private mount namespace; returns (result, work directory)."""
    need_mounts(test)
    work = tempfile.mkdtemp(prefix="mirth-fault-")
    test.addCleanup(shutil.rmtree, work, ignore_errors=True)
    os.mkdir(os.path.join(work, "mnt"))
    done = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                           os.path.abspath(__file__), "inside", scenario, work],
                          capture_output=True, timeout=120)
    test.assertEqual(done.returncode, 0, done.stderr.decode())
    with open(os.path.join(work, "result.json")) as f:
        return json.load(f), work


class FullDisk(unittest.TestCase):
    def setUp(self):
        if not BINARY:
            self.skipTest("MIRTH_BINARY is not set")

    def test_settings_file_on_a_full_disk_is_silent_and_never_torn(self):
        result, work = in_namespace(self, "settings")
        self.assertEqual(result["rc"], 0)
        self.assertEqual(read(os.path.join(work, "stdout")), b"load called\n")
        self.assertEqual(read(os.path.join(work, "stderr")), b"")
        # What was written stays; it may be nothing, but never half a line.
        if result["exists"]:
            text = read(os.path.join(work, "config.toml"))
            self.assertTrue(text == b"" or text.endswith(b"\n"), text)
            for line in text.splitlines():
                self.assertRegex(line, SETTINGS_LINE)
        # Whole or absent: a short file would stand in the way of every later run, and the
        # temporary file it was written to is gone.
        self.assertEqual(result["listing"], ["config.toml"] if result["exists"] else [])
        if result["exists"]:
            self.assertEqual(len(text), 185)

    def test_settings_file_without_inodes_for_the_link_is_absent_not_short(self):
        need_mounts(self)  # before the cases: a skipped case leaves nothing to compare
        seen = set()
        for inodes in (6, 7, 8):
            with self.subTest(inodes=inodes):
                result, work = in_namespace(self, "settings-inodes-%d" % inodes)
                self.assertEqual(result["rc"], 0)
                self.assertEqual(read(os.path.join(work, "stdout")), b"load called\n")
                self.assertEqual(result["listing"], ["config.toml"] if result["exists"] else [])
                if result["exists"]:
                    self.assertEqual(len(read(os.path.join(work, "config.toml"))), 185)
                seen.add(result["exists"])
        self.assertEqual(seen, {False, True})

    def test_log_line_on_a_full_disk_is_lost_whole(self):
        result, work = in_namespace(self, "log")
        self.assertEqual(result["rc"], 0)
        self.assertEqual(read(os.path.join(work, "stdout")), EMPTY_FORM)
        log = read(os.path.join(work, "log"))
        # The lines that were there are untouched, and no piece of a new line follows them.
        self.assertEqual(len(log), result["before"], log[result["before"] - 10:])
        self.assertTrue(log.endswith(b"\n"))

    def test_concurrent_writers_on_a_full_disk_lose_lines_whole(self):
        # Our own writers take turns at the end of the file, so none writes where another's
        # reservation ends; without fallocate each writes only where the free blocks leave no
        # doubt that its line fits.
        if not os.access(LOG_DRIVER, os.X_OK):
            self.skipTest("the log driver is not built: " + LOG_DRIVER)
        need_mounts(self)
        # A reader's lock leaves our writers beside one another, where no line may be cut
        # either, and holds none of them up.
        for processes, reserve, locked in ((2, "fallocate", ""), (2, "none", ""),
                                           (200, "fallocate", ""), (200, "none", ""),
                                           (2, "fallocate", "-locked"), (2, "none", "-locked")):
            with self.subTest(processes=processes, reserve=reserve, locked=bool(locked)):
                result, work = in_namespace(self, "writers-%d-%s%s" %
                                            (processes, reserve, locked))
                self.assertEqual(result["rc"], [0])
                self.assertEqual(result["other_stderr"], [])
                log = read(os.path.join(work, "log"))
                self.assertTrue(log.endswith(b"\n"), log[-200:])
                lines = log.split(b"\n")[:-1]
                self.assertEqual(lines[:20], [b"x" * 99] * 20)
                for line in lines[20:]:
                    self.assertRegex(line, WARNING)
                # Every line was either written whole or reported lost, and the disk did
                # run out.
                self.assertEqual(len(lines) - 20 + result["lost"], processes * 20)
                self.assertGreater(result["lost"], 0)
                if locked:
                    self.assertLess(result["took"], 5)  # 2 s of waiting for the start

    def test_a_signal_during_the_temporary_name_leaves_only_the_whole_file(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        for sig in ("SIGTERM", "SIGHUP", "SIGINT"):
            with self.subTest(signal=sig):
                result, _ = in_namespace(self, "settings-signal-" + sig)
                self.assertEqual(len(result["seen"]), 1)
                self.assertRegex(result["seen"][0], r"^config\.toml\.tmp-[A-Za-z0-9]{6}$")
                # Died by the signal, once the file was in place and the temporary gone.
                self.assertEqual(result["rc"], -getattr(signal, sig))
                self.assertEqual((result["listing"], result["size"]), (["config.toml"], 185))

    def test_settings_file_on_fat_is_whole_or_absent(self):
        for tool in ("fusefat", "mkfs.fat", "fusermount"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")
        if not os.path.exists("/dev/fuse"):
            self.skipTest("no /dev/fuse here")
        result, _ = in_namespace(self, "settings-fat")
        self.assertEqual((result["rc"], result["stdout"]), (0, "load called\n"))
        self.assertEqual((result["listing"], result["size"]), (["config.toml"], 185))
        # Where the file cannot be written whole, nothing of it stays: on a full one, and where
        # a write or a flush fails, of the temporary or of the file under its own name.
        failing = ["settings-fat-fails-%s-%d" % (call, when) for call in ("write", "fsync")
                   for when in (1, 2)] if shutil.which("strace") else []
        for scenario in ["settings-fat-full"] + failing:
            with self.subTest(scenario=scenario):
                result, _ = in_namespace(self, scenario)
                self.assertEqual((result["rc"], result["stdout"]), (0, "load called\n"))
                self.assertEqual(result["listing"], [])

    def test_log_on_full_ext2_loses_lines_whole_where_nothing_can_be_taken_back(self):
        # ext2 cannot reserve room. An append-only log cannot be truncated; a log that another
        # user holds locked leaves our two writers beside each other, and must not hold them up.
        if not os.access(LOG_DRIVER, os.X_OK):
            self.skipTest("the log driver is not built: " + LOG_DRIVER)
        for scenario, writers in (("log-ext2-append-only", 1), ("log-ext2-reader-locked", 2)):
            with self.subTest(scenario=scenario):
                result, work = in_namespace(self, scenario)
                self.assertEqual(result["rc"], [0])
                self.assertEqual(result["other_stderr"], [])
                self.assertEqual(result["lost"], 3 * writers)
                self.assertLess(result["took"], 1.5)
                self.assertEqual(read(os.path.join(work, "log")), LOG_30_SHORT_OF_A_PAGE)

    def test_a_line_past_ext4s_largest_file_is_lost_whole(self):
        if not os.access(LOG_DRIVER, os.X_OK):
            self.skipTest("the log driver is not built: " + LOG_DRIVER)
        result, _ = in_namespace(self, "log-ext4-largest")
        self.assertEqual(result["rc"], [0, 0])
        self.assertEqual(result["size"], EXT4_LARGEST - 50)
        self.assertEqual(result["reports"], ["Failed to write to log, write %s: file too large" %
                                             result["log"]] * 4)

    def test_log_on_dev_full_reports_each_lost_line(self):
        home = tempfile.mkdtemp(prefix="mirth-fault-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        self.assertEqual(run(["load"], home).returncode, 0)
        log = os.path.join(home, ".mirth-lantern", "logs", "log")
        os.symlink("/dev/full", log)
        out = os.path.join(home, "stdout")
        status, screen = close_empty_form(form_env(home), out)
        self.assertEqual(exit_code(status), 0)
        self.assertEqual(read(out), EMPTY_FORM)
        report = b"Failed to write to log, write " + log.encode() + b": no space left on device"
        self.assertEqual(screen.count(report), 3, screen[-600:])


class ManyWriters(HomeTestCase):
    def test_32_forms_closing_at_once_leave_every_line_whole(self):
        # No log file yet: the processes also race to create it, and a create that truncated
        # would wipe lines that others had already appended.
        self.assertEqual(run(["load"], self.home).returncode, 0)
        env = form_env(self.home)
        forms = [Form(env, os.path.join(self.home, "out%d" % i)) for i in range(32)]
        deadline = time.time() + 60
        while not all(f.shown() for f in forms) and time.time() < deadline:
            ready, _, _ = select.select([f.fd for f in forms if not f.shown()], [], [], 0.1)
            for f in forms:
                if f.fd in ready:
                    f.pump(0)
        self.assertTrue(all(f.shown() for f in forms), "not every form showed")
        for f in forms:
            f.send(b"\x03")
        for i, f in enumerate(forms):
            self.assertEqual(exit_code(f.finish(60)), 0)
            self.assertEqual(read(os.path.join(self.home, "out%d" % i)), EMPTY_FORM)
        log = read(os.path.join(self.home, ".mirth-lantern", "logs", "log"))
        lines = log.split(b"\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(len(lines) - 1, 96)
        for line in lines[:-1]:
            self.assertRegex(line, WARNING)


class StalledFifoReader(HomeTestCase):
    def test_a_fifo_reader_that_stops_reading_holds_up_add_two_seconds_a_line(self):
        # Something holds the FIFO at the log path open for reading and reads nothing, and the
        # pipe is full: each of the three warnings waits two seconds, is lost whole and
        # reported, and the form's result is printed as ever.
        self.assertEqual(run(["load"], self.home).returncode, 0)
        log = os.path.join(self.home, ".mirth-lantern", "logs", "log")
        os.mkfifo(log)
        reader = os.open(log, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        filler = os.open(log, os.O_WRONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, filler)
        try:
            while True:
                os.write(filler, b"f" * PAGE)
        except BlockingIOError:
            pass
        out = os.path.join(self.home, "out")
        form = Form(form_env(self.home), out)
        self.assertTrue(form.wait_shown())
        closed = time.monotonic()
        form.send(b"\x03")
        status = form.finish(timeout=30)
        took = time.monotonic() - closed
        self.assertEqual(exit_code(status), 0)
        self.assertEqual(read(out), EMPTY_FORM)
        report = (b"Failed to write to log, write " + log.encode() +
                  b": resource temporarily unavailable")
        self.assertEqual(form.screen.count(report), 3, form.screen[-600:])
        self.assertTrue(5.5 < took < 15, took)


class ClosedStandardOutput(HomeTestCase):
    def test_every_entry_is_logged_and_the_exit_status_is_zero(self):
        # The form's result is printed between the log entries; with nobody reading standard
        # output, each print fails and the rest of the work is still done.
        self.assertEqual(run(["load"], self.home).returncode, 0)
        form = Form(form_env(self.home), None)
        self.assertTrue(form.wait_shown())
        form.send(b"\x03")
        status = form.finish()
        self.assertEqual(exit_code(status), 0, "ended by %r" % status)
        lines = read(os.path.join(self.home, ".mirth-lantern", "logs", "log")).splitlines()
        self.assertEqual(len(lines), 3, lines)
        for line in lines:
            self.assertRegex(line, WARNING)

    def test_closed_or_full_streams_change_no_exit_status_and_no_file(self):
        # With descriptor 1 or 2 closed, the next file opened takes its number: nothing printed
        # may land in the settings files, whose bytes are checked after each run.
        own = os.path.join(self.home, ".mirth-lantern", "config", ".config.toml")
        written = os.path.join(self.home, ".mirth-lantern", "config", "config.toml")
        self.assertEqual(run(["load"], self.home).returncode, 0)
        with open(own, "w") as f:
            f.write('loglevel = "info"\n')
        pipe_gone = "pipe"
        for args, status in ((["load"], 0), (["--help"], 0), (["help", "add"], 0),
                             (["bogus"], 1)):
            for closed in ((1,), (2,), (1, 2), "full", pipe_gone):
                with self.subTest(args=args, streams=closed):
                    reader, writer = os.pipe()
                    os.close(reader)
                    out = (open("/dev/full", "wb") if closed == "full" else
                           writer if closed == pipe_gone else None)
                    shut = closed if isinstance(closed, tuple) else ()
                    result = subprocess.run(
                        [BINARY] + args, env=clean_env(self.home), stdin=subprocess.DEVNULL,
                        stdout=out if out is not None else subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=20,
                        preexec_fn=lambda: [os.close(fd) for fd in shut])
                    if closed == "full":
                        out.close()
                    os.close(writer)
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(read(own), b'loglevel = "info"\n')
                    self.assertEqual(len(read(written)), 185)

    def test_load_into_a_closed_pipe(self):
        reader, writer = os.pipe()
        os.close(reader)
        result = subprocess.run([BINARY, "load"], env=clean_env(self.home), stdout=writer,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=20)
        os.close(writer)
        self.assertEqual((result.returncode, result.stderr), (0, b""))


class FileSizeLimit(HomeTestCase):
    """`ulimit -f` below what the program writes: each write fails as on a full disk, and the
    process never dies of SIGXFSZ (the limit is set in the child, the signal at its default)."""

    def test_load_runs_and_config_toml_is_absent_under_any_small_limit(self):
        config = os.path.join(self.home, ".mirth-lantern", "config")
        for limit in (0, 1, 100, 184):
            with self.subTest(limit=limit):
                shutil.rmtree(os.path.join(self.home, ".mirth-lantern"), ignore_errors=True)
                result = run(["load"], self.home, preexec_fn=lambda: resource.setrlimit(
                    resource.RLIMIT_FSIZE, (limit, limit)))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"load called\n", b""))
                self.assertEqual(os.listdir(config), [])
        # At the size of the file it is written whole.
        result = run(["load"], self.home, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_FSIZE, (185, 185)))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(len(read(os.path.join(config, "config.toml"))), 185)

    def test_output_to_a_file_under_the_limit_is_lost_and_the_command_ends_as_usual(self):
        out = os.path.join(self.home, "out")
        with open(out, "wb") as sink:
            result = subprocess.run(
                [BINARY, "load"], env=clean_env(self.home), stdin=subprocess.DEVNULL,
                stdout=sink, stderr=subprocess.PIPE, timeout=20,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0)))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(read(out), b"")

    def test_add_loses_each_line_whole_and_ends_as_usual(self):
        run(["load"], self.home)
        # Shorter than a warning line; standard output goes where no limit applies.
        log = os.path.join(self.home, ".mirth-lantern", "logs", "log")
        form = Form(form_env(self.home), "/dev/null", file_size=50)
        self.assertTrue(form.wait_shown())
        form.send(b"\x03")
        status = form.finish()
        self.assertEqual(exit_code(status), 0, "ended by %r" % status)
        self.assertEqual(read(log), b"")
        self.assertEqual(form.screen.count(
            b"Failed to write to log, write " + log.encode() + b": file too large"), 3)


class SettingsOthersCanWrite(HomeTestCase):
    """A settings file that another user may write, or replace through a directory on the way,
    is passed over: that user could otherwise choose where the owner's log lines go. The
    program runs as an unprivileged user (setpriv), who owns the home."""

    def test_a_file_or_directory_others_may_write_is_not_read(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as another user and set groups")
        uid = pwd.getpwnam(UNPRIVILEGED).pw_uid
        own_group = grp.getgrnam("nogroup").gr_gid  # nobody's primary group, with no members
        shared = grp.getgrnam("users").gr_gid
        os.chown(self.home, uid, own_group)
        self.assertEqual(run(["load"], self.home, user=UNPRIVILEGED).returncode, 0)
        config = os.path.join(self.home, ".mirth-lantern", "config")
        settings = os.path.join(config, ".config.yaml")
        with open(settings, "w") as f:
            f.write("loglevel: info\n")
        used = ("Using config file: %s\nload called\n" % settings).encode()
        passed_over = b"load called\n"
        for what, file_mode, group, dir_mode, expected in (
                ("the owner's alone", 0o644, own_group, 0o755, used),
                ("world-writable", 0o666, own_group, 0o755, passed_over),
                ("group-writable, the owner's private group", 0o664, own_group, 0o755, used),
                ("group-writable, a shared group", 0o664, shared, 0o755, passed_over),
                ("in a world-writable directory", 0o644, own_group, 0o777, passed_over),
                ("in a directory a shared group may write", 0o644, own_group, 0o775,
                 passed_over)):
            with self.subTest(what):
                os.chown(settings, uid, group)
                os.chmod(settings, file_mode)
                os.chown(config, uid, shared if dir_mode == 0o775 else own_group)
                os.chmod(config, dir_mode)
                result = run(["load"], self.home, user=UNPRIVILEGED)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, expected, b""))


class AnotherUsersLinks(HomeTestCase):
    """Root with the HOME of an unprivileged user, who has planted links in it: nothing is
    written through a link that the user owns; the user's own runs follow them as before."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root to run with another user's home")
        self.uid = pwd.getpwnam(UNPRIVILEGED).pw_uid
        self.gid = grp.getgrnam("nogroup").gr_gid
        os.chown(self.home, self.uid, self.gid)
        # What only root may touch: a directory holding one file.
        self.vault = tempfile.mkdtemp(prefix="mirth-vault-")
        self.addCleanup(shutil.rmtree, self.vault, ignore_errors=True)
        self.secret = os.path.join(self.vault, "secret")
        with open(self.secret, "wb") as f:
            f.write(b"root only\n")
        self.base = os.path.join(self.home, ".mirth-lantern")
        self.log = os.path.join(self.base, "logs", "log")

    def users(self, path):
        os.lchown(path, self.uid, self.gid)

    def plant(self, target, path):
        os.symlink(target, path)
        self.users(path)

    def user_tree(self, *without):
        os.mkdir(self.base)
        self.users(self.base)
        for sub in ("logs", "hosts", "config"):
            if sub not in without:
                os.mkdir(os.path.join(self.base, sub))
                self.users(os.path.join(self.base, sub))

    def assert_vault_untouched(self):
        self.assertEqual(os.listdir(self.vault), ["secret"])
        self.assertEqual(read(self.secret), b"root only\n")

    def test_the_tree_is_not_made_through_the_users_link(self):
        self.plant(self.vault, self.base)
        result = run(["load"], self.home)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(),
                         "error occurred writing config files, may not have correct permissions\n"
                         f"mkdir {self.base}: permission denied\n")
        self.assert_vault_untouched()

    def test_the_settings_file_is_not_written_through_the_users_link(self):
        self.user_tree("config")
        self.plant(self.vault, os.path.join(self.base, "config"))
        result = run(["load"], self.home)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"load called\n", b""))
        self.assert_vault_untouched()

    def test_no_level_of_the_tree_is_reached_through_the_users_link(self):
        # Each row: where the user's link stands, what it points at, and what `load` prints. A
        # link of root's is followed, but not into a link of the user's, and not from one.
        roots = tempfile.mkdtemp(prefix="mirth-roots-")
        self.addCleanup(shutil.rmtree, roots, ignore_errors=True)
        via_root = os.path.join(roots, "to-vault")
        os.symlink(self.vault, via_root)
        users = os.path.join(roots, "users-to-vault")
        self.plant(self.vault, users)
        refused = ("error occurred writing config files, may not have correct permissions\n"
                   "mkdir {}: permission denied\n")
        for where, target, out, status in (
                ("hosts", self.vault + "/hosts", refused, 1),
                ("config/config.toml", self.vault + "/new", "", 0),
                ("config", via_root, "", 0),
                ("config", users, "", 0)):
            with self.subTest(link=where, target=target):
                shutil.rmtree(self.base, ignore_errors=True)
                self.user_tree(where.split("/")[0] if "/" not in where else "")
                link = os.path.join(self.base, where)
                if where == "config" and target == users:
                    os.symlink(target, link)  # root's own link, to the user's
                else:
                    self.plant(target, link)
                result = run(["load"], self.home)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                                 (status, out.format(link) + ("load called\n" * (status == 0)),
                                  b""))
                self.assert_vault_untouched()

    def test_the_log_is_not_written_through_the_users_link(self):
        # A file of root's, a name in root's directory (dangling), and the logs directory.
        for where, target in (("logs/log", self.secret), ("logs/log", self.vault + "/new"),
                              ("logs", self.vault)):
            with self.subTest(link=where, target=target):
                shutil.rmtree(self.base, ignore_errors=True)
                self.user_tree(*([] if where == "logs/log" else ["logs"]))
                self.plant(target, os.path.join(self.base, where))
                out = os.path.join(tempfile.mkdtemp(prefix="mirth-out-"), "out")
                self.addCleanup(shutil.rmtree, os.path.dirname(out), ignore_errors=True)
                status, screen = close_empty_form(form_env(self.home), out)
                self.assertEqual(exit_code(status), 0)
                opened = b"open " + self.log.encode() + b": permission denied\n"
                self.assertEqual(read(out), (opened + BLANK) * 3 + b"\n")
                self.assertEqual(screen.count(b"Failed to log to file, using default stderr"), 3)
                self.assert_vault_untouched()

    def test_the_users_settings_file_does_not_steer_roots_writes(self):
        # The settings name the log's directory and file: a settings file of the user's would
        # have root append to any file it names. Root reads only its own or root's settings; the
        # user's own runs read the user's.
        self.user_tree()
        settings = os.path.join(self.base, "config", ".config.toml")
        with open(settings, "w") as f:
            f.write('logsdirectory = "../%s"\nlogfile = "secret"\n' % os.path.basename(self.vault))
        using = f"Using config file: {settings}\n".encode()
        for owner, user, out in ((self.uid, None, b""), (self.uid, UNPRIVILEGED, using),
                                 (0, None, using)):
            with self.subTest(owner=owner, user=user):
                os.chown(settings, owner, self.gid)
                result = run(["load"], self.home, user=user)
                self.assertEqual((result.returncode, result.stdout), (0, out + b"load called\n"))
        self.users(settings)
        out = os.path.join(tempfile.mkdtemp(prefix="mirth-out-"), "out")
        self.addCleanup(shutil.rmtree, os.path.dirname(out), ignore_errors=True)
        status, _ = close_empty_form(form_env(self.home), out)
        self.assertEqual((exit_code(status), read(out)), (0, EMPTY_FORM))
        self.assert_vault_untouched()
        self.assertEqual(len(read(self.log).splitlines()), 3)

    def test_the_users_own_links_keep_working_for_the_user(self):
        # The tree, its settings file and its log all live elsewhere, reached through links.
        elsewhere = tempfile.mkdtemp(prefix="mirth-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        os.chown(elsewhere, self.uid, self.gid)
        self.plant(elsewhere, self.base)
        first = run(["load"], self.home, user=UNPRIVILEGED)
        self.assertEqual((first.returncode, first.stdout), (0, b"load called\n"))
        self.assertEqual(sorted(os.listdir(elsewhere)), ["config", "hosts", "logs"])
        self.assertEqual(len(read(os.path.join(elsewhere, "config", "config.toml"))), 185)
        logfile = os.path.join(elsewhere, "logfile")
        self.plant(logfile, os.path.join(elsewhere, "logs", "log"))  # dangling: created through
        out = os.path.join(elsewhere, "out")
        status, _ = close_empty_form(form_env(self.home), out, user=UNPRIVILEGED)
        self.assertEqual(exit_code(status), 0)
        self.assertEqual(read(out), EMPTY_FORM)
        lines = read(logfile).splitlines()
        self.assertEqual(len(lines), 3)
        for line in lines:
            self.assertRegex(line, WARNING)


class SignalsAndLostTerminal(HomeTestCase):
    def test_signals_give_the_terminal_back_and_kill_by_the_same_signal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                pane = Pane(self)
                pane.wait_form()
                self.assertEqual(pane.alternate(), "1")
                os.kill(pane.pid(), sig)
                code, _ = pane.end()
                self.assertEqual(code, -sig, "died by signal %d" % -code if code < 0 else
                                 "exited with %d" % code)
                pane.wait_file("after")
                self.assertEqual(pane.alternate(), "0")
                self.assertEqual(read(pane.path("before")), read(pane.path("after")))
                self.assertNotIn("define database", pane.screen())
                self.assertEqual(read(pane.path("out")), b"")
                pane.close()

    def test_no_core_dump_holds_the_password(self):
        # SIGQUIT kills with a core dump where the limits allow one, and a core of the form's
        # process holds the password as typed; the password must not reach the disk that way.
        cwd = tempfile.mkdtemp(prefix="mirth-core-")
        self.addCleanup(shutil.rmtree, cwd, ignore_errors=True)
        form = Form(form_env(self.home), os.path.join(self.home, "out"), cwd=cwd,
                    core_dumps=True)
        self.assertTrue(form.wait_shown())
        form.send(b"\t\t\tPa55-word-in-memory")
        deadline = time.time() + 5
        while b"*" * 19 not in form.screen and time.time() < deadline:
            form.pump(0.05)
        os.kill(form.pid, signal.SIGQUIT)
        status = form.finish()
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGQUIT)
        self.assertFalse(os.WCOREDUMP(status), "the process dumped core")
        for name in os.listdir(cwd):
            self.assertNotIn(b"Pa55-word-in-memory", read(os.path.join(cwd, name)), name)

    def test_a_terminal_that_goes_away_ends_the_program_within_a_second(self):
        # First with the hang-up signal as it comes; then with it ignored, as under nohup, so
        # that only the dead terminal itself (end of file, EIO) can tell the program.
        for ignore_hangup in (False, True):
            with self.subTest(ignore_hangup=ignore_hangup):
                pane = Pane(self, ignore_hangup=ignore_hangup)
                pane.wait_form()
                pane.pid()
                gone = time.time()
                pane.close()
                code, ended = pane.end(timeout=10)
                self.assertLess(ended - gone, 1.0, "the program lived on for %.2f s" %
                                (ended - gone))
                self.assertNotEqual(code, -signal.SIGKILL)


    def test_a_terminal_nobody_reads_is_given_back_within_a_second_or_two(self):
        # The reader of the pty stops (a stalled remote connection): the form's frames fill the
        # terminal's buffer, then a signal comes. Its give-back must not wait for a reader for
        # ever; the process ends, or stops, as the signal says.
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGTSTP):
            with self.subTest(signal=sig.name):
                form = Form(form_env(self.home), os.path.join(self.home, "out"))
                self.assertTrue(form.wait_shown())
                # Each resize is a whole new frame, and nobody reads any of them.
                for i in range(300):
                    rows, cols = (60, 200) if i % 2 else (24, 80)
                    fcntl.ioctl(form.fd, termios.TIOCSWINSZ,
                                struct.pack("HHHH", rows, cols, 0, 0))
                    time.sleep(0.005)
                time.sleep(0.3)
                waiting = struct.unpack("i", fcntl.ioctl(form.fd, termios.FIONREAD, b"\0" * 4))[0]
                self.assertGreaterEqual(waiting, 4000)  # the reader's side is full
                start = time.time()
                os.kill(form.pid, sig)
                if sig == signal.SIGTSTP:
                    # Under pty.fork the group is orphaned and the stop is dropped: the program
                    # takes the terminal again (also within a deadline) and runs on.
                    time.sleep(2.5)
                    os.kill(form.pid, signal.SIGTERM)
                _, status = os.waitpid(form.pid, 0)
                took = time.time() - start
                self.assertTrue(os.WIFSIGNALED(status), status)
                self.assertEqual(os.WTERMSIG(status),
                                 signal.SIGTERM if sig == signal.SIGTSTP else sig)
                self.assertLess(took, 5.5 if sig == signal.SIGTSTP else 2.5)
                os.close(form.fd)

class HostileTerminalNames(HomeTestCase):
    def test_term_values_reach_no_shell_and_end_in_a_panic(self):
        # TERM goes to infocmp as one argument after "--": no option, no shell, no path.
        marker = os.path.join(self.home, "ran")
        for term in ("-x", "--help", "$(touch %s)" % marker, "`touch %s`;touch %s" % (marker, marker),
                     "../../../../etc/passwd", "xterm\nlinux", "x" * 100000):
            with self.subTest(term=term[:40]):
                out = os.path.join(self.home, "out")
                form = Form(form_env(self.home, TERM=term), out)
                status = form.finish()
                self.assertEqual(exit_code(status), 2, form.screen[-300:])
                self.assertIn(b"panic: ", form.screen)
                self.assertEqual(read(out), b"")
                self.assertFalse(os.path.exists(marker))
                log = os.path.join(self.home, ".mirth-lantern", "logs", "log")
                self.assertFalse(os.path.exists(log) and os.path.getsize(log) > 0)


class OddHomes(HomeTestCase):
    def test_home_is_a_file(self):
        home = os.path.join(self.home, "plain")
        with open(home, "w") as f:
            f.write("not a directory\n")
        result = run(["load"], home, env=clean_env(home))
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"load called\n", b""))
        out = os.path.join(self.home, "out")
        status, screen = close_empty_form(form_env(home), out)
        self.assertEqual(exit_code(status), 0)
        log = home + "/.mirth-lantern/logs/log"
        self.assertEqual(read(out),
                         (b"open " + log.encode() + b": not a directory\n" + BLANK) * 3 + b"\n")
        self.assertEqual(screen.count(b"Failed to log to file, using default stderr"), 3)
        self.assertEqual(read(home), b"not a directory\n")

    def test_home_without_search_permission(self):
        # Root owns it with mode 0700: the unprivileged user cannot even look inside, so every
        # status query fails for a reason other than absence and is passed over in silence.
        home = os.path.join(self.home, "closed")
        os.mkdir(home, 0o700)
        result = run(["load"], home, env=clean_env(home), user=UNPRIVILEGED)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"load called\n", b""))
        self.assertEqual(os.listdir(home), [])

    def test_doubled_and_trailing_slashes_name_the_same_tree(self):
        self.outside = tempfile.mkdtemp(prefix="mirth-fault-")
        self.addCleanup(shutil.rmtree, self.outside, ignore_errors=True)
        for spelling in ("/" + self.home, self.home + "/", self.home + "//", self.home + "//."):
            with self.subTest(home=spelling):
                shutil.rmtree(os.path.join(self.home, ".mirth-lantern"), ignore_errors=True)
                first = run(["load"], spelling, env=clean_env(spelling))
                self.assertEqual((first.returncode, first.stdout, first.stderr),
                                 (0, b"load called\n", b""))
                self.assertEqual(tree(self.home), [
                    ".mirth-lantern", ".mirth-lantern/config", ".mirth-lantern/config/config.toml",
                    ".mirth-lantern/hosts", ".mirth-lantern/logs"])
                # A settings file of the user's is found through the clean path and named by it.
                own = os.path.join(self.home, ".mirth-lantern/config/.config.toml")
                with open(own, "w") as f:
                    f.write('loglevel = "info"\n')
                again = run(["load"], spelling, env=clean_env(spelling))
                self.assertEqual(again.stdout,
                                 b"Using config file: " + own.encode() + b"\nload called\n")
                # The log path keeps the slashes as they are and reaches the same file.
                out = os.path.join(self.outside, "out")
                status, _ = close_empty_form(form_env(spelling), out)
                self.assertEqual(exit_code(status), 0)
                self.assertEqual(read(out), b"Using config file: " + own.encode() + b"\n" +
                                 EMPTY_FORM)
                lines = read(os.path.join(self.home, ".mirth-lantern/logs/log")).splitlines()
                self.assertEqual(len(lines), 3)
                for line in lines:
                    self.assertRegex(line, WARNING)


if __name__ == "__main__":
    if sys.argv[1:2] == ["inside"]:
        inside(sys.argv[2], sys.argv[3])
    else:
        unittest.main()

"""Shared pieces of the end-to-end tests: the binary under test, fresh homes, runs."""

import os
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("MIRTH_BINARY", "")

# Debian installs the system tools some cases need (mkfs.fat, losetup, ...) in the sbin folders,
# which an ordinary user's PATH leaves out. They are looked for there too, so that such a case
# runs where it can, or skips for its true reason, not for a tool "not installed" that is.
SYSTEM_TOOL_DIRS = ("/usr/local/sbin", "/usr/sbin", "/sbin")


def with_system_tool_dirs(path):
    """`path` (a PATH value) with each of SYSTEM_TOOL_DIRS it lacks added at its end."""
    dirs = [d for d in path.split(os.pathsep) if d]
    return os.pathsep.join(dirs + [d for d in SYSTEM_TOOL_DIRS if d not in dirs])


# For shutil.which in the cases and for the programs they start alike.
os.environ["PATH"] = with_system_tool_dirs(os.environ.get("PATH", os.defpath))

# Variables that would change what the program does; every run starts without them.
SETTINGS_VARIABLES = ("CONFIGHOME", "HOSTSDIRECTORY", "LOGSDIRECTORY", "CONFIGDIRECTORY",
                      "LOGLEVEL", "LOGFILE")


def clean_env(home, **extra):
    env = {k: v for k, v in os.environ.items() if k not in SETTINGS_VARIABLES}
    env["HOME"] = home
    for key, value in extra.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def as_user(user, command):
    """`command` run as the unprivileged account `user`, for permission cases. Only root can
    change its user, so as anyone else the test is skipped and says why."""
    if os.geteuid() != 0:
        raise unittest.SkipTest(f"needs root to run the program as {user} (CI runs as root)")
    return ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups"] + command


def run(args, home, env=None, timeout=20, user=None, cwd=None, **kwargs):
    """Runs the binary with `args`; returns the CompletedProcess with bytes stdout/stderr.

    `user` runs it as that unprivileged account (through setpriv), for permission cases.
    """
    command = [BINARY] + list(args)
    if user is not None:
        command = as_user(user, command)
    return subprocess.run(command, env=env if env is not None else clean_env(home),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout, cwd=cwd, **kwargs)


def tree(home):
    """Every path below `home`, relative to it, sorted."""
    found = []
    for dirpath, dirnames, filenames in os.walk(home):
        for name in dirnames + filenames:
            found.append(os.path.relpath(os.path.join(dirpath, name), home))
    return sorted(found)


class HomeTestCase(unittest.TestCase):
    """Each test gets a fresh temporary HOME, removed afterwards."""

    def setUp(self):
        if not BINARY:
            self.skipTest("MIRTH_BINARY is not set")
        self.home = tempfile.mkdtemp(prefix="mirth-e2e-")
        os.chmod(self.home, 0o755)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

"""What installing gives: the manual page, completion in bash, zsh and fish, and the Debian
package with its licence, changelog and lintian verdict."""

import ctypes
import email.utils
import glob
import gzip
import os
import pty
import re
import select
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import BINARY, HomeTestCase, clean_env, run, tree

SOURCE = os.environ.get("MIRTH_SOURCE_DIR", "")
BUILD = os.environ.get("MIRTH_BUILD_DIR", "")
DOCS = os.path.join(SOURCE, "docs")
MAN_PAGE = os.path.join(DOCS, "mirth-lantern.1")
COMPLETION = os.path.join(DOCS, "mirth-lantern.bash")

# What each shell must offer for a line, completing its last word (empty after a space), in a
# directory holding FILES. A directory may be offered with a slash after its name.
COMPLETION_CASES = [
    ("mirth-lantern ", ["add", "help", "load"]),
    ("mirth-lantern l", ["load"]),
    ("mirth-lantern add --", ["--config", "--help"]),
    ("mirth-lantern --c", ["--config"]),
    ("mirth-lantern help ", ["add", "help", "load"]),
    ("mirth-lantern help l", ["load"]),
    ("mirth-lantern --config al", ["alpha.yaml", "alps"]),
    ("mirth-lantern add --config b", ["beta.json"]),
    # The value joined to its flag, and a path under the home directory written with "~"
    # (fish 3.6 searches "~" as typed unless the completion expands it).
    ("mirth-lantern --config=", ["alpha.yaml", "alps", "beta.json"]),
    ("mirth-lantern --config=al", ["alpha.yaml", "alps"]),
    ("mirth-lantern add --config=b", ["beta.json"]),
    ("mirth-lantern load --config=alps/", ["inner.toml"]),
    ("mirth-lantern --config ~/sub/s", ["settings.yaml"]),
    ("mirth-lantern --config=~/sub/s", ["settings.yaml"]),
    ("mirth-lantern --toggle=", []),
]
FILES = ["alpha.yaml", "alps/inner.toml", "beta.json"]
HOME_FILES = ["sub/settings.yaml"]
SHELL_TIMEOUT = 30


def help_of(home, *command):
    return run(list(command) + ["--help"], home).stdout.decode()


def flags_in(help_text):
    return set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text.split("Usage:", 1)[1]))


def commands_in(help_text):
    block = help_text.split("Available Commands:", 1)[1].split("\n\n", 1)[0]
    return {line.split()[0] for line in block.strip().splitlines()}


def words_of(text):
    """The candidates, one a line, sorted, each as the name it ends in: a directory's slash, a
    flag joined in front ("--config="; fish keeps it, bash and zsh replace only the value) and
    the directories before the name (bash and fish keep them, zsh does not) taken off."""
    return sorted(re.sub(r"^--[a-z-]*=", "", w.rstrip("/")).rsplit("/", 1)[-1]
                  for w in text.split("\n") if w)


def bash_words(line):
    """COMP_WORDS as bash makes them of `line`: cut at blanks, and at "=" and ":" (of its
    COMP_WORDBREAKS), each run of those a word of its own; an empty last word after a blank."""
    words = []
    for piece in line.split():
        words += re.findall(r"[=:]+|[^=:]+", piece)
    if line.endswith(" "):
        words.append("")
    return words


def bash_complete(lines, env, cwd, script):
    """Candidates the bash function of `script` leaves in COMPREPLY for each line."""
    found = []
    for line in lines:
        words = " ".join(shlex.quote(w) for w in bash_words(line))
        program = (f"source {script}\n"
                   f"COMP_WORDS=({words})\n"
                   f"COMP_LINE={shlex.quote(line)}\n"
                   "COMP_POINT=${#COMP_LINE}\n"
                   "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                   "_mirth_lantern\n"
                   "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        out = subprocess.run(["bash", "--norc", "--noprofile", "-c", program], env=env,
                             cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=SHELL_TIMEOUT).stdout
        found.append(words_of(out))
    return found


def fish_complete(lines, env, cwd, directory=None):
    """Candidates fish's `complete -C` gives for each line; `directory` holds the completion
    file, else fish finds it where it looks for installed ones."""
    found = []
    for line in lines:
        program = f"complete -C {quote_fish(line)}"
        if directory:
            program = f"set -p fish_complete_path {quote_fish(directory)}; " + program
        out = subprocess.run(["fish", "-c", program], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=SHELL_TIMEOUT)
        # Each line is a candidate, then a tab and its description when it has one.
        found.append(words_of("\n".join(l.split("\t", 1)[0] for l in out.stdout.split("\n"))))
    return found


def quote_fish(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def zsh_complete(lines, env, cwd, directory=None):
    """Candidates zsh's completion system offers for each line, typed into an interactive zsh on
    a pseudo-terminal and completed with TAB. `directory` is put before the function path, else
    zsh finds the function where it looks for installed ones. compadd is wrapped to also write
    each set of matches to a file, which is how the matches get out of the line editor."""
    work = tempfile.mkdtemp(prefix="mirth-zsh-")
    try:
        return ZshSession(env, cwd, directory, os.path.join(work, "matches")).complete(lines)
    finally:
        shutil.rmtree(work, ignore_errors=True)


class ZshSession:
    def __init__(self, env, cwd, directory, matches):
        self.env, self.cwd, self.directory, self.matches = env, cwd, directory, matches
        self.pending = b""

    def complete(self, lines):
        deadline = time.monotonic() + SHELL_TIMEOUT
        pid, self.fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.cwd)
                os.execvpe("zsh", ["zsh", "-f", "-i"], self.env)
            finally:
                os._exit(127)
        try:
            self.setup(deadline)
            return [self.complete_one(n, line, deadline) for n, line in enumerate(lines)]
        finally:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            os.close(self.fd)

    def setup(self, deadline):
        commands = [
            "bindkey -e",
            "unsetopt zle_bracketed_paste",
            f"fpath=({self.directory} $fpath)" if self.directory else ":",
            # -D: no dump file, which would land in HOME.
            "autoload -Uz compinit && compinit -D",
            "compadd() { if (( ${@[(I)-[OAD]*]} )); then builtin compadd \"$@\"; return; fi;"
            " local -a found; builtin compadd -O found \"$@\";"
            f" print -rl -- $found >> {self.matches}; builtin compadd \"$@\"; }}",
            "PS1='%% '",
            # The quotes keep the echoed command line from looking like its output.
            "echo mirth-re''ady",
        ]
        for command in commands:
            os.write(self.fd, command.encode() + b"\n")
        self.read_until(b"mirth-ready", deadline)

    def complete_one(self, n, line, deadline):
        if os.path.exists(self.matches):
            os.unlink(self.matches)
        os.write(self.fd, line.encode() + b"\t")
        while not os.path.exists(self.matches) and time.monotonic() < deadline:
            time.sleep(0.02)
        # Ctrl-U drops the completed line unrun, then a marker shows the editor is done.
        os.write(self.fd, f"\x15echo mirth-do''ne-{n}\n".encode())
        self.read_until(f"mirth-done-{n}".encode(), deadline)
        if not os.path.exists(self.matches):
            return []
        with open(self.matches) as f:
            return words_of(f.read())

    def read_until(self, token, deadline):
        while token not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"zsh never printed {token!r}: {self.pending[-400:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise EOFError(f"zsh ended before {token!r}: {self.pending[-400:]!r}")
                self.pending += chunk
        self.pending = self.pending.split(token, 1)[1]


class ShellTestCase(HomeTestCase):
    """Runs the three shells with a fresh HOME and the program under test in PATH.
    fish keeps its own state under XDG directories; they are pointed outside HOME, so that HOME
    shows only what the completion itself created."""

    def shell_env(self, program=BINARY):
        """`program` None: the PATH as it is, which finds an installed one."""
        path = os.environ["PATH"]
        if program is not None:
            bindir = tempfile.mkdtemp(prefix="mirth-bin-")
            self.addCleanup(shutil.rmtree, bindir, True)
            os.symlink(program, os.path.join(bindir, "mirth-lantern"))
            path = bindir + ":" + path
        state = tempfile.mkdtemp(prefix="mirth-shell-state-")
        self.addCleanup(shutil.rmtree, state, True)
        return clean_env(self.home, PATH=path,
                         XDG_CONFIG_HOME=os.path.join(state, "config"),
                         XDG_DATA_HOME=os.path.join(state, "data"),
                         XDG_CACHE_HOME=os.path.join(state, "cache"),
                         EDITOR=None, VISUAL=None, SOURCE_DATE_EPOCH=None)

    def check_completion(self, env, bash_script, directory=None):
        lines = [line for line, _ in COMPLETION_CASES]
        expected = [words for _, words in COMPLETION_CASES]
        cwd = tempfile.mkdtemp(prefix="mirth-files-")
        self.addCleanup(shutil.rmtree, cwd, True)
        for name in FILES:
            os.makedirs(os.path.dirname(os.path.join(cwd, name)), exist_ok=True)
            open(os.path.join(cwd, name), "w").close()
        for name in HOME_FILES:
            os.makedirs(os.path.dirname(os.path.join(self.home, name)), exist_ok=True)
            open(os.path.join(self.home, name), "w").close()
        placed = tree(self.home)
        bash = bash_complete(lines, env, cwd, bash_script)
        self.assertEqual(list(zip(lines, bash)), list(zip(lines, expected)), "bash")
        self.assertEqual(list(zip(lines, zsh_complete(lines, env, cwd, directory))),
                         list(zip(lines, bash)), "zsh")
        self.assertEqual(list(zip(lines, fish_complete(lines, env, cwd, directory))),
                         list(zip(lines, bash)), "fish")
        self.assertEqual(tree(self.home), placed, "completion must create nothing under HOME")


class ManualPageTest(HomeTestCase):
    def test_every_command_and_flag_the_binary_knows_is_in_the_manual(self):
        with open(MAN_PAGE) as f:
            # Roff escapes dashes; the text a reader sees has plain ones.
            page = f.read().replace("\\-", "-")
        root = help_of(self.home)
        commands = commands_in(root)
        self.assertEqual(commands, {"add", "help", "load"})
        known = flags_in(root)
        for command in commands:
            self.assertRegex(page, rf"\.B {command}\b", command)
            known |= flags_in(help_of(self.home, command))
        self.assertTrue({"--config", "--help", "-h", "--toggle", "-t"} <= known, known)
        for flag in known:
            self.assertIn(flag, page, flag)

    def test_the_page_renders_cleanly_and_breaks_no_path(self):
        # A path cut at the end of a line, with a hyphen or at one, is copied wrong.
        paths = ["~/.mirth-lantern/config/.config.EXT", "~/.mirth-lantern/config/config.toml",
                 "~/.mirth-lantern/logs/add.log", "~/.mirth-lantern/config/.config.yaml",
                 "$HOME/.mirth-lantern.toml", "/usr/share/doc/mirth-lantern/copyright"]
        for width in (60, 80, 120):
            shown = subprocess.run(["man", "--warnings", "-l", MAN_PAGE], capture_output=True,
                                   text=True, env=dict(os.environ, MANWIDTH=str(width),
                                                       LANG="C.UTF-8", MANPAGER="cat"))
            self.assertEqual((shown.returncode, shown.stderr), (0, ""), width)
            self.assertNotIn("\u2010", shown.stdout, width)
            for path in paths:
                self.assertIn(path, shown.stdout, width)


class CompletionTest(ShellTestCase):
    def test_bash_zsh_and_fish_offer_the_same_words(self):
        self.check_completion(self.shell_env(), COMPLETION, DOCS)

    def test_the_completion_command_stays_hidden(self):
        self.assertNotIn("__complete", help_of(self.home))
        result = run(["__complet"], self.home)
        self.assertNotIn("__complete", result.stderr.decode())


class SourceInstallTest(unittest.TestCase):
    def test_install_puts_each_file_where_the_prefix_wants_it(self):
        common = ["bin/mirth-lantern", "share/bash-completion/completions/mirth-lantern",
                  "share/doc/mirth-lantern/changelog.gz", "share/doc/mirth-lantern/copyright",
                  "share/fish/vendor_completions.d/mirth-lantern.fish",
                  "share/man/man1/mirth-lantern.1.gz"]
        # Debian's zsh looks for the system's functions and for local ones in different places;
        # the lintian override belongs to the system's package only.
        cases = [("/usr/local", ["share/zsh/site-functions/_mirth-lantern"]),
                 ("/usr", ["share/lintian/overrides/mirth-lantern",
                           "share/zsh/vendor-completions/_mirth-lantern"])]
        for prefix, own in cases:
            destdir = tempfile.mkdtemp(prefix="mirth-install-")
            self.addCleanup(shutil.rmtree, destdir, True)
            done = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                                  env=dict(os.environ, DESTDIR=destdir), capture_output=True,
                                  text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            root = destdir + prefix
            self.assertEqual([p for p in tree(root) if os.path.isfile(os.path.join(root, p))],
                             sorted(common + own), prefix)


def gzip_header_is_reproducible(path):
    """True when the gzip header has no time stamp and no file name (gzip -n)."""
    with open(path, "rb") as f:
        header = f.read(10)
    return header[:3] == b"\x1f\x8b\x08" and not header[3] & 0x08 and header[4:8] == b"\0\0\0\0"


def dpkg_deb(*args):
    result = subprocess.run(["dpkg-deb", *args], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout


def dpkg(*args):
    return subprocess.run(["dpkg", *args], capture_output=True, text=True, timeout=300)


def package_state():
    """What the host's package database says of mirth-lantern, and whether its binary is there."""
    status = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev} ${Version}",
                             "mirth-lantern"], capture_output=True, text=True)
    return status.stdout, os.path.lexists("/usr/bin/mirth-lantern")


CLONE_NEWNS = 0x00020000


class PrivateRoot:
    """While open, this process and its children see /usr and /var as overlays whose changes
    go to a tmpfs of their own, in a mount namespace of their own: a package installed and
    removed there never touches the host's files or its package database (whose locks are
    copied up too, so no other dpkg on the host waits for this one). On close the process goes
    back to the host's namespace and everything written is gone with the tmpfs."""

    DIRECTORIES = ("/usr", "/var")

    def __init__(self, test):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.host = os.open("/proc/self/ns/mnt", os.O_RDONLY | os.O_CLOEXEC)
        # Going back to a namespace also moves the root to the namespace's own: in a chroot the
        # root is taken back from this descriptor.
        self.root = os.open("/", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        self.cwd = os.getcwd()
        self.scratch = tempfile.mkdtemp(prefix="mirth-root-")
        if self.libc.unshare(CLONE_NEWNS) != 0:
            self.fail(test, "unshare: " + os.strerror(ctypes.get_errno()))
        # Private first, so that none of the mounts below reaches the host's namespace.
        self.mount(test, "--make-rprivate", "/")
        self.mount(test, "-t", "tmpfs", "tmpfs", self.scratch)
        for n, directory in enumerate(self.DIRECTORIES):
            upper, work = (os.path.join(self.scratch, "%s%d" % (k, n)) for k in "uw")
            os.mkdir(upper)
            os.mkdir(work)
            self.mount(test, "-t", "overlay", "overlay", "-o",
                       f"lowerdir={directory},upperdir={upper},workdir={work}", directory)

    def mount(self, test, *args):
        done = subprocess.run(["mount", *args], capture_output=True, text=True)
        if done.returncode != 0:
            self.fail(test, "mount %s: %s" % (" ".join(args), done.stderr.strip()))

    def fail(self, test, why):
        self.close()
        test.skipTest("cannot make a private root to install into: " + why)

    def close(self):
        if self.host is None:
            return
        if self.libc.setns(self.host, CLONE_NEWNS) != 0:
            raise OSError(ctypes.get_errno(), "setns back to the host's mount namespace")
        os.fchdir(self.root)
        os.chroot(".")
        for fd in (self.host, self.root):
            os.close(fd)
        self.host = None
        os.chdir(self.cwd)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def package_time():
    """The time every file in the package is stamped with: the commit's, or, outside a git
    checkout (or without git), the date of the changelog's newest entry."""
    try:
        result = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                                capture_output=True, text=True)
        if result.returncode == 0 and result.stdout.strip():
            return int(result.stdout)
    except FileNotFoundError:
        pass
    with open(os.path.join(SOURCE, "packaging", "changelog")) as f:
        trailer = next(line for line in f if line.startswith(" -- "))
    return int(email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1]).timestamp())


def statically_linked(path):
    """True when the 64-bit ELF file at `path` names no program interpreter (PT_INTERP)."""
    try:
        with open(path, "rb") as f:
            elf = f.read(1 << 16)
    except OSError:
        return False
    phoff = int.from_bytes(elf[0x20:0x28], "little")
    size, count = int.from_bytes(elf[0x36:0x38], "little"), int.from_bytes(elf[0x38:0x3a], "little")
    types = [int.from_bytes(elf[phoff + n * size:phoff + n * size + 4], "little")
             for n in range(count)]
    return elf[:5] == b"\x7fELF\x02" and 3 not in types


@unittest.skipUnless(os.geteuid() == 0, "installing a Debian package, even into a private root, "
                     "needs root (CI runs as root)")
@unittest.skipUnless(statically_linked(BINARY), "the package is made from the static release build")
class DebianPackageTest(ShellTestCase):
    def make_package(self, umask):
        """Makes the package as the README says, with `umask`; returns a copy of it."""
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        old = os.umask(umask)
        try:
            made = subprocess.run(["cmake", "--build", BUILD, "--target", "deb"], env=env,
                                  capture_output=True, text=True, timeout=600)
        finally:
            os.umask(old)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        [deb] = glob.glob(os.path.join(BUILD, "package", "*.deb"))
        out = tempfile.mkdtemp(prefix="mirth-deb-")
        self.addCleanup(shutil.rmtree, out, True)
        return shutil.copy(deb, out)

    def test_package_is_reproducible_lintian_clean_installs_completes_and_removes(self):
        deb = self.make_package(0o022)
        # A second build of the same commit, by someone with another umask, is the same file.
        again = self.make_package(0o077)
        with open(deb, "rb") as a, open(again, "rb") as b:
            self.assertTrue(a.read() == b.read(), "two builds of one commit differ")

        self.check_control(deb)
        files = self.check_contents(deb)
        verdict = subprocess.run(["lintian", "--fail-on", "error,warning", deb],
                                 capture_output=True, text=True, timeout=300)
        tags = [l for l in verdict.stdout.splitlines() if re.match(r"[EW]: ", l)]
        self.assertEqual((verdict.returncode, tags), (0, []), verdict.stdout + verdict.stderr)

        host = package_state()
        with PrivateRoot(self):
            # Whatever the host has installed, the private root starts without the package.
            dpkg("--purge", "mirth-lantern")
            installed = dpkg("-i", deb)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            self.check_installed()
            removed = dpkg("--purge", "mirth-lantern")
            self.assertEqual(removed.returncode, 0, removed.stderr)
            left = [path for path in files if os.path.lexists(path)]
            self.assertEqual(left, [], "left behind after removal")
            self.assertFalse(os.path.exists("/usr/share/doc/mirth-lantern"))
            status = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}",
                                     "mirth-lantern"], capture_output=True, text=True)
            self.assertIn(status.stdout, ("", "not-installed"))
        self.assertEqual(package_state(), host, "the host's package changed")

    def check_control(self, deb):
        control = dpkg_deb("-f", deb)
        # Everything the binary runs comes from essential packages, which need no Depends.
        self.assertNotRegex(control, r"(?m)^(Pre-)?Depends:")
        maintainer = re.search(r"(?m)^Maintainer: .*<[^@>]+@([^>]+)>$", control).group(1)
        self.assertNotRegex(maintainer, r"(^|\.)(localhost|localdomain)$")
        description = control.split("Description:", 1)[1]
        self.assertGreaterEqual(len(re.findall(r"(?m)^ \S", description)), 3, description)

    def check_contents(self, deb):
        """Checks the package's files; returns the installed paths of its files."""
        listing = dpkg_deb("-c", deb).splitlines()
        paths = sorted(line.split()[-1][1:] for line in listing)
        files = [p for p in paths if not p.endswith("/")]
        self.assertEqual(files, sorted([
            "/usr/bin/mirth-lantern",
            "/usr/share/bash-completion/completions/mirth-lantern",
            "/usr/share/doc/mirth-lantern/changelog.gz",
            "/usr/share/doc/mirth-lantern/copyright",
            "/usr/share/fish/vendor_completions.d/mirth-lantern.fish",
            "/usr/share/lintian/overrides/mirth-lantern",
            "/usr/share/man/man1/mirth-lantern.1.gz",
            "/usr/share/zsh/vendor-completions/_mirth-lantern",
        ]))
        stamped = time.strftime("%Y-%m-%d %H:%M", time.gmtime(package_time()))
        for line in listing:
            owner, stamp = line.split()[1], " ".join(line.split()[3:5])
            self.assertEqual(owner, "root/root", line)
            self.assertEqual(stamp, stamped, line)

        unpacked = tempfile.mkdtemp(prefix="mirth-unpacked-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        dpkg_deb("-x", deb, unpacked)
        doc = os.path.join(unpacked, "usr/share/doc/mirth-lantern")
        man = os.path.join(unpacked, "usr/share/man/man1/mirth-lantern.1.gz")
        changelog = os.path.join(doc, "changelog.gz")
        for gz in (man, changelog):
            self.assertTrue(gzip_header_is_reproducible(gz), gz)
        with gzip.open(changelog, "rt") as f:
            version = dpkg_deb("-f", deb, "Version").strip()
            self.assertTrue(f.readline().startswith(f"mirth-lantern ({version}) "))
        with gzip.open(man, "rb") as f, open(MAN_PAGE, "rb") as source:
            self.assertEqual(f.read(), source.read())
        with open(os.path.join(doc, "copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        # Every library linked into the binary is named with its licence. YAML is read by our
        # own code: neither libfyaml (with its GPL-2 header) nor yaml-cpp may be in there.
        with open(os.path.join(unpacked, "usr/bin/mirth-lantern"), "rb") as f:
            binary = f.read()
        self.assertNotIn(b"FY_VALGRIND", binary, "libfyaml is linked in")
        self.assertNotIn(b"yaml-cpp: error at line", binary, "yaml-cpp is linked in")
        self.assertNotRegex(copyright, r"\bGPL-2\b")
        for pattern, licence in [("*", "Expat"),
                               ("utf8proc/*", "Expat"),
                               ("glibc/*", "LGPL-2.1+"),
                               ("gcc/libstdc++-v3/*", "GPL-3+ with GCC-exception-3.1")]:
            self.assertRegex(copyright, rf"(?m)^Files: {re.escape(pattern)}\n(.+\n)*?"
                                        rf"License: {re.escape(licence)}\n", pattern)
        with open(os.path.join(unpacked, "usr/share/lintian/overrides/mirth-lantern")) as f:
            override = f.read().splitlines()
        at = override.index("mirth-lantern: statically-linked-binary [usr/bin/mirth-lantern]")
        self.assertTrue(at > 0 and override[at - 1].startswith("#"), override)
        return files

    def check_installed(self):
        self.assertEqual(shutil.which("mirth-lantern"), "/usr/bin/mirth-lantern")
        result = subprocess.run(["mirth-lantern", "load"], env=clean_env(self.home),
                                capture_output=True, timeout=20)
        self.assertEqual(result.stdout, b"load called\n")
        where = subprocess.run(["man", "-w", "mirth-lantern"], capture_output=True, text=True)
        self.assertEqual(where.stdout.strip(), "/usr/share/man/man1/mirth-lantern.1.gz",
                         where.stderr)
        shutil.rmtree(self.home)
        os.mkdir(self.home)
        # Each shell finds the installed completion where it looks on its own.
        self.check_completion(self.shell_env(None),
                              "/usr/share/bash-completion/completions/mirth-lantern")


if __name__ == "__main__":
    unittest.main()

"""The settings bootstrap: the first settings file, the search for the user's own one, and
--config, seen from outside through `mirth-lantern load`."""

import os
import stat
import time
import tomllib
import unittest

from harness import HomeTestCase, clean_env, run

LOAD = b"load called\n"
FIRST_FILE = (b'configdirectory = ".mirth-lantern/config"\n'
              b'confighome = ".mirth-lantern"\n'
              b'hostsdirectory = ".mirth-lantern/hosts"\n'
              b'logfile = "log"\n'
              b'loglevel = "debug"\n'
              b'logsdirectory = ".mirth-lantern/logs"\n')

# One valid settings file per extension the search knows, in the order it tries them.
CANDIDATES = [
    ("json", '{"LogLevel": "warn"}'),
    ("toml", 'loglevel = "warn"\n'),
    ("yaml", "loglevel: warn\n"),
    ("yml", "loglevel: warn\n"),
    ("properties", "loglevel=warn\n"),
    ("props", "loglevel=warn\n"),
    ("prop", "loglevel=warn\n"),
    ("hcl", 'loglevel = "warn"\n'),
    ("dotenv", "LOGLEVEL=warn\n"),
    ("env", "LOGLEVEL=warn\n"),
    ("ini", "[app]\nloglevel = warn\n"),
]


class SettingsTest(HomeTestCase):
    def setUp(self):
        super().setUp()
        self.config = os.path.join(self.home, ".mirth-lantern", "config")
        self.file = os.path.join(self.config, "config.toml")

    def load(self, *args, env=None, **kwargs):
        result = run(["load"] + list(args), self.home, env=env, **kwargs)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stderr, b"")
        return result.stdout

    def candidate(self, ext):
        return os.path.join(self.config, ".config." + ext)

    def write(self, path, content):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)

    def announced(self, ext):
        return f"Using config file: {self.candidate(ext)}\n".encode() + LOAD

    def test_first_run_writes_the_defaults(self):
        self.assertEqual(self.load(preexec_fn=lambda: os.umask(0o022)), LOAD)
        with open(self.file, "rb") as f:
            self.assertEqual(f.read(), FIRST_FILE)
        self.assertEqual(len(FIRST_FILE), 185)
        self.assertEqual(stat.S_IMODE(os.stat(self.file).st_mode), 0o644)
        self.assertEqual(os.listdir(self.config), ["config.toml"])

    def test_mode_follows_umask(self):
        self.load(preexec_fn=lambda: os.umask(0o077))
        self.assertEqual(stat.S_IMODE(os.stat(self.file).st_mode), 0o600)

    def test_existing_file_is_never_rewritten(self):
        self.load()
        for content in (b'loglevel = "mine"\n', b""):
            self.write(self.file, content)
            self.assertEqual(self.load(env=clean_env(self.home, LOGLEVEL="info")), LOAD)
            with open(self.file, "rb") as f:
                self.assertEqual(f.read(), content)

    def test_deleted_file_is_written_again_with_current_values(self):
        self.load()
        os.remove(self.file)
        self.load(env=clean_env(self.home, LOGFILE="other.log"))
        with open(self.file, "rb") as f:
            self.assertEqual(f.read(), FIRST_FILE.replace(b'"log"', b'"other.log"'))

    def test_loglevel_from_environment(self):
        self.load(env=clean_env(self.home, LOGLEVEL="info"))
        with open(self.file, "rb") as f:
            self.assertEqual(f.read(), FIRST_FILE.replace(b'"debug"', b'"info"'))

    def test_empty_variable_is_passed_over(self):
        self.load(env=clean_env(self.home, LOGLEVEL=""))
        with open(self.file, "rb") as f:
            self.assertEqual(f.read(), FIRST_FILE)

    def test_hostile_environment_values_give_valid_toml(self):
        value = 'q"b\\s\tn\nr\r\x01\x1f\x7f caf\u00e9 \U0001F600 \'\'\' """'
        self.load(env=clean_env(self.home, LOGLEVEL=value, CONFIGHOME="\\u0041"))
        with open(self.file, "rb") as f:
            settings = tomllib.load(f)
        self.assertEqual(settings["loglevel"], value)
        self.assertEqual(settings["confighome"], "\\u0041")
        self.assertEqual(len(settings), 6)

    def test_configdirectory_changes_only_the_written_value(self):
        self.write(self.candidate("json"), '{"loglevel": "warn"}')
        out = self.load(env=clean_env(self.home, CONFIGDIRECTORY="elsewhere"))
        self.assertEqual(out, self.announced("json"))
        with open(self.file, "rb") as f:
            self.assertEqual(f.read(), FIRST_FILE.replace(b'".mirth-lantern/config"',
                                                          b'"elsewhere"'))
        self.assertFalse(os.path.exists(os.path.join(self.home, "elsewhere")))

    def test_each_candidate_is_found_and_announced(self):
        for ext, content in CANDIDATES:
            with self.subTest(ext=ext):
                self.write(self.candidate(ext), content)
                self.assertEqual(self.load(), self.announced(ext))
                os.remove(self.candidate(ext))

    def test_search_order(self):
        # Added from the back, each new candidate wins over the ones already there.
        for ext, content in reversed(CANDIDATES):
            with self.subTest(ext=ext):
                self.write(self.candidate(ext), content)
                self.assertEqual(self.load(), self.announced(ext))

    def test_written_file_is_not_a_candidate(self):
        self.load()
        self.assertEqual(self.load(), LOAD)

    def test_malformed_files_are_silent(self):
        cases = [
            ("toml", 'loglevel = "warn\n'),
            ("toml", "a." * 100000 + "a = 1\n"),
            ("json", '{"loglevel": "warn",'),
            ("json", "[" * 100000 + "]" * 100000),
            ("yaml", "a: &x [1, *x]\n"),
            ("yaml", "a: " + "[" * 100000),
            ("yaml", b"loglevel: w\x00arn\n"),
            ("ini", b"[a]\nloglevel = \xff\n"),
            ("json", '{"pad": "' + "x" * (9 << 20) + '"}'),
        ]
        for ext, content in cases:
            with self.subTest(ext=ext, start=content[:20]):
                self.write(self.candidate(ext), content)
                self.assertEqual(self.load(), LOAD)
                os.remove(self.candidate(ext))

    def test_files_their_definitions_accept_are_used(self):
        cases = [
            ("yaml", "loglevel: warn\n".encode("utf-16")),  # with its byte order mark
            ("yaml", "loglevel: warn\n".encode("utf-32-be")),
            ("yaml", "? [a, b]\n: c\nloglevel: warn\n"),
            ("yaml", 'loglevel: "warn\x7f"\n'),
            ("properties", b"loglevel=caf\xe9\n"),
            ("properties", "\\\n#a=b\nloglevel=warn\n"),
            ("hcl", "m = - 7\nloglevel = \"warn\"\n"),
            ("env", "a:b=1\nexport NAME\nLOGLEVEL=warn\n"),
            ("ini", '[s]\nk = "a" "b"\n'),
        ]
        for ext, content in cases:
            with self.subTest(ext=ext, content=content[:24]):
                self.write(self.candidate(ext), content)
                try:
                    self.assertEqual(self.load(), self.announced(ext))
                finally:
                    os.remove(self.candidate(ext))

    def test_files_their_definitions_refuse_are_silent(self):
        cases = [
            ("yaml", "loglevel: warn\n---\n[\n"),
            ("yaml", "loglevel: warn\nloglevel: info\n"),
            ("yaml", "loglevel: warn\n" + "\n" * 40 + "loglevel: info\n"),
            ("json", '{"loglevel": "warn"}'.encode("utf-16")),
            ("toml", "loglevel = '''warn\u00e9'''\"\n"),
            ("hcl", "b { x = 1\n}\n"),
            ("hcl", 'b "x${y}" {}\n'),
            ("properties", "".join(f"k{i}=v\n" for i in range(262145))),
        ]
        for ext, content in cases:
            with self.subTest(ext=ext, content=content[:24]):
                self.write(self.candidate(ext), content)
                try:
                    self.assertEqual(self.load(), LOAD)
                finally:
                    os.remove(self.candidate(ext))

    def test_directory_at_a_candidate_is_passed_over(self):
        os.makedirs(self.candidate("toml"))
        self.assertEqual(self.load(), LOAD)
        self.write(self.candidate("yaml"), "loglevel: warn\n")
        self.assertEqual(self.load(), self.announced("yaml"))

    def test_fifo_at_a_candidate_does_not_block(self):
        os.makedirs(self.config)
        os.mkfifo(self.candidate("json"))
        # The FIFO counts as the settings file, so the later candidate is not used; reading
        # the FIFO is an error like any unreadable file.
        self.write(self.candidate("yaml"), "loglevel: warn\n")
        start = time.monotonic()
        self.assertEqual(self.load(timeout=10), LOAD)
        self.assertLess(time.monotonic() - start, 5)

    def test_device_at_a_candidate_is_not_read(self):
        os.makedirs(self.config)
        os.symlink("/dev/zero", self.candidate("toml"))
        self.assertEqual(self.load(timeout=10), LOAD)

    def test_unreadable_file_is_silent(self):
        self.load()
        self.write(self.candidate("json"), '{"loglevel": "warn"}')
        os.chmod(self.candidate("json"), 0)
        result = run(["load"], self.home, user="nobody")
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stdout, LOAD)

    def test_config_flag_does_nothing_but_record(self):
        self.write(self.candidate("json"), '{"loglevel": "warn"}')
        for value in ("/nonexistent/file.toml", self.candidate("json"), "x"):
            with self.subTest(value=value):
                out = self.load("--config", value, env=clean_env(self.home, LOGLEVEL="info"))
                self.assertEqual(out, LOAD)
                self.assertFalse(os.path.exists(self.file))
                self.assertTrue(os.path.isdir(os.path.join(self.home, ".mirth-lantern/logs")))
        self.assertEqual(self.load("--config="), self.announced("json"))  # empty: as if absent

    def test_relative_home_is_searched_as_an_absolute_clean_path(self):
        parent = os.path.dirname(self.home)
        name = os.path.basename(self.home)
        self.write(self.candidate("json"), "{}")
        out = self.load(env=clean_env(name + "//"), cwd=parent)
        self.assertEqual(out, self.announced("json"))


if __name__ == "__main__":
    unittest.main()

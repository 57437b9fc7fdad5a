#!/usr/bin/python3
"""Our readers against the independent readers Debian ships for each format.

Each format gets the fixtures that once went wrong plus documents generated from pieces that
tend to break readers (quotes, escapes, line ends, non-ASCII text), all written to files and
read by our parse tool and by the reference in one batch, so the run takes seconds:

  json        Python's json module                     (python3)
  properties  java.util.Properties.load(Reader)       (default-jdk-headless)
  dotenv      python-dotenv's dotenv_values            (python3-dotenv)
  ini         Python's configparser                    (python3)
  toml        Python's tomllib                         (python3 >= 3.11)
  hcl         HCL's native-syntax parser, built here   (golang-go, golang-github-hashicorp-hcl-v2-dev)

Both must accept a document, with the same values, or both refuse it. Where our reading departs
on purpose (INI has a DEFAULT section and strips
one pair of enclosing quotes; HCL keeps templates as text without checking the expressions in
them) the generators stay out of that ground.
"""

import configparser
import datetime
import io
import json
import math
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import tomllib
import unittest

BUILD = os.environ.get("MIRTH_BUILD_DIR", "build")
SOURCE = os.environ.get("MIRTH_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
# The build says how to start our parse tool where it cannot be run as it is (a cross build).
PARSE = (os.environ.get("MIRTH_SETTINGS_PARSE") or
         os.path.join(BUILD, "tests", "settings", "settings_parse"))
REFERENCE = os.path.join(SOURCE, "tests", "settings", "reference")
# Generated documents per format, and the seed they come from: fixed for CI; set these to search
# further (MIRTH_REFERENCE_COUNT=20000 MIRTH_REFERENCE_SEED=7 tests/settings/reference_test.py).
COUNT = int(os.environ.get("MIRTH_REFERENCE_COUNT", "300"))
SEED = int(os.environ.get("MIRTH_REFERENCE_SEED", "0"))


# Our parse tool is held to this much memory, so that a reader running away fails the test
# instead of taking the machine: by address space, or by resident size under AddressSanitizer,
# whose shadow memory takes terabytes of address space.
MEMORY_CAP = 2 << 30


def capped():
    """The environment and the set-up that hold our parse tool to MEMORY_CAP."""
    with open(PARSE, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    if sanitized:
        options = os.environ.get("ASAN_OPTIONS", "")
        limit = f"hard_rss_limit_mb={MEMORY_CAP >> 20}"
        return dict(os.environ, ASAN_OPTIONS=f"{options}:{limit}" if options else limit), None
    return None, lambda: resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))


def ours(extension, texts, work):
    """Our reading of each text: None for a refusal, else the tree."""
    paths = []
    for i, text in enumerate(texts):
        path = os.path.join(work, f"{extension}-{i}.{extension}")
        with open(path, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        paths.append(path)
    env, limit = capped()

    def run(paths):
        return subprocess.run([PARSE, extension, *paths], capture_output=True, env=env,
                              preexec_fn=limit)

    batch = run(paths)
    if batch.returncode != 0:  # name the text that broke it
        for text, path in zip(texts, paths):
            alone = run([path])
            if alone.returncode != 0:
                raise AssertionError(f"settings_parse failed ({alone.returncode}: "
                                     f"{alone.stderr.decode(errors='replace').strip()}) on "
                                     f"{text!r}")
        batch.check_returncode()
    out = batch.stdout
    return [None if line == b"error" else json.loads(line) for line in out.splitlines()], paths


def lower_ascii(text):
    """Keys as the store lowers them: A to Z only, so "É" stays as it is."""
    return text.translate(str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"))


def flat(tree, prefix=""):
    """A tree as dotted keys and text values."""
    out = {}
    for key, value in tree.items():
        name = prefix + key
        if isinstance(value, dict):
            out.update(flat(value, name + "."))
        else:
            out[name] = value
    return out


class ReferenceCase(unittest.TestCase):
    """A work folder for the files of one class's documents, and the side-by-side reading."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="settings-reference-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def compare(self, extension, texts, reference, normalise=lambda tree: tree):
        got, paths = ours(extension, texts, self.work)
        want = reference(texts, paths)
        for text, g, w in zip(texts, got, want):
            self.assertEqual(None if g is None else normalise(g), w, msg=repr(text))
        self.assertMostlyValid(extension, want)

    def assertMostlyValid(self, extension, want):
        accepted = sum(w is not None for w in want)
        if os.environ.get("MIRTH_REFERENCE_VERBOSE"):
            print(f"{extension}: {accepted} of {len(want)} accepted", file=sys.stderr)
        self.assertGreater(accepted, len(want) // 10, "the documents should be mostly valid")


class Reference(ReferenceCase):
    # --- java.util.Properties ---------------------------------------------------------------
    def test_properties(self):
        if shutil.which("javac") is None:
            self.fail("javac is missing: scripts/deps.sh installs default-jdk-headless")
        classes = os.path.join(self.work, "java")
        subprocess.run(["javac", "-d", classes, os.path.join(REFERENCE, "PropertiesRef.java")],
                       check=True)
        fixtures = [
            "loglevel=warn\nloglevel=info\n", "\\\n#a=b\n", "\\\n\nk=v\n", "  \\\n  x=y\n",
            "a=1\\\n\\\n  b=2\nc=3\n", "a=\\\n\n", "k=caf\xe9\n".encode("latin-1"),
            "k=caf\u00e9\n", "a\\ b=c\\td\n", "a = = b\n", "k=\\u0041\\\n  \\u0042\n",
        ]
        pieces = ["k", "v", "=", ":", " ", "\t", "\\", "\\\n", "\n", "\r\n", "#", "!", "\u00e9",
                  "\\u00e9", "\\t", "\\n", "  "]
        rng = random.Random(SEED * 100 + 10)
        texts = fixtures + ["".join(rng.choice(pieces) for _ in range(rng.randrange(1, 30)))
                            for _ in range(COUNT)]
        # Keys with a dot nest in our tree; generated keys have none.

        def reference(texts, paths):
            out = subprocess.run(["java", "-cp", classes, "PropertiesRef", *paths], check=True,
                                 capture_output=True).stdout.decode()
            result = []
            for line in out.splitlines():
                if line == "error":
                    result.append(None)
                    continue
                entries = {}
                for key, value in json.loads(line).items():  # in key order, as Java sorted
                    entries[key.lower()] = value
                result.append(entries)
            return result

        # Lowered keys of Java's map may collide where the file had both cases; then only the
        # file's order decides, which the sorted map has lost: leave such documents out.
        def distinct(text):
            raw = text.decode("latin-1") if isinstance(text, bytes) else text
            return raw.lower() == raw or "K" not in raw

        texts = [t for t in texts if distinct(t)]
        self.compare("properties", texts, reference, flat)

    # --- Python's json module ---------------------------------------------------------------
    def test_json(self):
        fixtures = [
            '{"a":1,"a":null}', '{"a":[null,1]}', '{"a":"\\ud83d\\ude00"}', '{"a":"\\ud800"}',
            '{"a":"\\udc00x"}', '{"a":-0}', '{"a":1.50e+3}', '{"a":01}', '{"a":1.}', '{"a":NaN}',
            '{"a":"x\ty"}', '{"a":"\\/\\b\\f"}', '{"a":tru}', '{"a":1} x', '[1]', '',
            '{"a":{"b":1},"a":2}', ' {"a" : "\u00e9\\u00e9"} ',
        ]
        rng = random.Random(SEED * 100 + 15)
        keys = ['"a"', '"b"', '"k\u00e9"', '"x.y"', '"Bc"', '"\\u0063"']
        scalars = ['1', '-2', '0', '-0.5', '1e3', '2E-2', '18446744073709551616', 'true', 'false',
                   'null', '""', '"v"', '"a\\nb"', '"\\"q\\""', '"\u00e9"', '"\\u00e9"',
                   '"\\ud83d\\ude00"', '"\U0001f600"', '"\\\\"', '"x y"']
        noise = ['{', '}', '[', ']', ',', ':', '"', '\\', ' ', '\n', '0', '-', '.', 'e', 'n',
                 '\t', '\x01', '\\u12', '\\ud800']

        def value(depth):
            form = rng.randrange(6) if depth < 4 else 0
            if form == 1:
                return "[" + ",".join(value(depth + 1) for _ in range(rng.randrange(0, 4))) + "]"
            if form == 2:
                return obj(depth + 1)
            return rng.choice(scalars)

        def obj(depth):
            members = [rng.choice(keys) + rng.choice([":", " : "]) + value(depth)
                       for _ in range(rng.randrange(0, 4))]
            return "{" + rng.choice([",", ", ", ",\n"]).join(members) + "}"

        texts = list(fixtures)
        for _ in range(COUNT):
            text = obj(0)
            if rng.randrange(4) == 0:  # a slip somewhere
                at = rng.randrange(len(text) + 1)
                text = text[:at] + rng.choice(noise) + text[at:]
            texts.append(text)

        def refuse(constant):
            raise ValueError(constant)

        def tree(value):
            # As our tree holds it: a null member is no member, a null item empty text, keys
            # lowered (the generated keys differ in more than case).
            if isinstance(value, dict):
                return {lower_ascii(k): tree(v) for k, v in value.items() if v is not None}
            if isinstance(value, list):
                return ["" if v is None else tree(v) for v in value]
            if isinstance(value, bool):
                return "true" if value else "false"
            return value

        def characters(value):
            # A lone surrogate from an escape is no character: the whole file is refused, even
            # where a later duplicate replaces it.
            if isinstance(value, str):
                value.encode()
            elif isinstance(value, list):
                for item in value:
                    characters(item)

        def pairs(items):
            for key, value in items:
                characters(key)
                characters(value)
            return dict(items)

        def reference(texts, paths):
            result = []
            for text in texts:
                try:
                    value = json.loads(text, parse_int=str, parse_float=str,
                                       parse_constant=refuse, object_pairs_hook=pairs)
                    result.append(tree(value) if isinstance(value, dict) else None)
                except (ValueError, UnicodeEncodeError):
                    result.append(None)
            return result

        self.compare("json", texts, reference)

    # --- python-dotenv ----------------------------------------------------------------------
    def test_dotenv(self):
        try:
            import dotenv
        except ImportError:
            self.fail("python-dotenv is missing: scripts/deps.sh installs python3-dotenv")
        fixtures = [
            "loglevel=warn\nLogLevel=info\n", "A\nZ=1\n", "export A\nZ=1\n", "A B=1\nZ=1\n",
            "A=\"x\" y\nZ=1\n", "A='x'y\nZ=1\n", "A=\"a\\tb\\n\\\\\"\n", "A='it\\'s'\n",
            "export B=2\n", "A=x # c\nB=x#c\n", "A=\"x\"  # c\n", "A=\n",
            "a:b=1\n'k'=v\n", "export=1\nexport  = 3\n", "'k\nl'x=1\nZ=1\n", "''=1\n'k'\n",
            "A=\"x\nq=1\" z\nZ=1\n", "a\u00a0=1\nb=x\u00a0#c\n\u3000c=2\n",
            "a='C:\\temp\\'\n", "a='C:\\temp\\'\nb=2\n", "a='C:\\temp\\'\nb='x'\nc=3\n",
            "a=\"C:\\temp\\\"\nb=2\n", "a='x\\'\\' \n", "a='a\\\\'b'\n",
            "a\u2028=1\nb=x\u2028#c\n\u2028d=2\n", "a\u200b=1\nb=x\u200b#c\nc=\u200bv\n",
            "a=1\u2029b=2\n", "a\x85=1\nb=x\x85#c\n",
        ]
        keys = ["A", "B", "lower", "K_1", "a:b", "x$", "'k'", "'a b'", '"q"', "'u", "K\u00c9"]
        values = ["x", "x y", "'q'", '"d"', "'it\\'s'", '"a\\nb\\"c"', "#c", "x # c", "", "\u00e9",
                  "${HOME}", '"x" tail', "'x'tail"]
        rng = random.Random(SEED * 100 + 11)
        texts = list(fixtures)
        for _ in range(COUNT):
            lines = []
            for _ in range(rng.randrange(1, 6)):
                kind = rng.randrange(6)
                key = rng.choice(keys)
                if kind == 0:
                    lines.append(key)  # no "="
                elif kind == 1:
                    lines.append("# " + rng.choice(values))
                elif kind == 2:
                    lines.append("export " + key + "=" + rng.choice(values))
                else:
                    lines.append(key + rng.choice(["=", " = ", "= "]) + rng.choice(values))
            texts.append("\n".join(lines) + "\n")

        def reference(texts, paths):
            result = []
            for text in texts:
                values = dotenv.dotenv_values(stream=io.StringIO(text), interpolate=False)
                tree = {}
                for key, value in values.items():
                    if value is not None:
                        name = lower_ascii(key)
                        tree.pop(name, None)  # the later of two spellings wins
                        tree[name] = value
                result.append(tree)
            return result

        self.compare("env", texts, reference)

    # --- configparser -----------------------------------------------------------------------
    def test_ini(self):
        fixtures = [
            "[s]\nloglevel = warn\nLogLevel = info\n", "[s]\na=1\n[t]\nb=2\n[s]\nc=3\n",
            "[s]\nk = a=b\nl: a:b\n", "[s]\n; c\n# c\nk = v ; kept\n",
            "[s]\nurl = a\n  b: c\n", "[s]\nlogfile = a\n  b\n", "[s]\nk = a\n\n  b\n\n\nl = 1\n",
            "[s]\nk = a\n  # c\n  ; d\n\t b\n", "[s]\nk =\n  x\n", "[s]\nk = a\n  [t]\n",
            "[s]\n  k = 1\n  l = 2\n    m = 3\n", "[s]\n    k = 1\n  l = 2\n   x\n", "[s]\n  x\n",
            "[*.[ch]]\nindent_style = tab\n", "[a]]\nk=1\n[a] b]\nl=2\n", "[a] ; c]\nk=1\n",
            "[a] ; c\nk=1\n", "[]]\nk=1\n",
        ]
        rng = random.Random(SEED * 100 + 12)
        pieces = ["v", "x y", "a=b", "a:b", "; no", "#no", "\u00e9", "  "]
        texts = list(fixtures)
        for _ in range(COUNT):
            lines = []
            for _ in range(rng.randrange(1, 8)):
                if not lines or rng.randrange(5) == 0:
                    lines.append("[" + rng.choice(["s", "t", "s.u"]) + "]")
                elif rng.randrange(6) == 0:
                    lines.append(rng.choice(["; comment", "# comment", ""]))
                else:
                    lines.append(rng.choice(["k", "K", "key.dot", "l"]) + rng.choice(["=", " = ", ": "])
                                 + rng.choice(pieces))
                if rng.randrange(4) == 0:  # deeper than the line before: it may continue a value
                    lines[-1] = rng.choice(["  ", "\t", " "]) + lines[-1]
            texts.append("\n".join(lines) + "\n")

        def reference(texts, paths):
            result = []
            for text in texts:
                parser = configparser.ConfigParser(strict=False, interpolation=None)
                try:
                    parser.read_string(text)
                except configparser.Error:
                    result.append(None)
                    continue
                tree = {}
                for section in parser.sections():
                    tree.setdefault(section.lower(), {}).update(
                        {k: v for k, v in parser.items(section, raw=True)})
                result.append(tree)
            return result

        self.compare("ini", texts, reference)

    # --- tomllib ----------------------------------------------------------------------------
    def test_toml(self):
        fixtures = [
            "loglevel = '''warn\u00e9'''\"\n", "loglevel = '''warn\u00e9'''\n",
            "a = 'caf\u00e9' # \u00e9\n", "\"k\u00e9\" = \"v\"\n", "a = '''x\u00e9''''\n",
            "a = \"\"\"x\u00e9\"\"\"\"\"\n", "'\u00e9' = '\u00e9'\n",
        ]
        rng = random.Random(SEED * 100 + 13)
        inner = ["x", "\u00e9", "\u20ac", "\U0001f600", " ", "'", '"', "\\\\", "\\n", "\\u00e9",
                 "#", "\\", "\n", "\\\n  ", "\t", "\x7f", "\x01", "\u0085", "\\U0001F600",
                 "''", '""', "\r\n"]
        kinds = [('"', '"'), ("'", "'"), ('"""', '"""'), ("'''", "'''")]
        keys = ["a", "b", "\"k\u00e9\"", "'l\u00e9'", "c.d", "\"m\".'\u00e9'", "k\u00e9", "c . e",
                "\"\\u0063\".f"]
        after = ["", "", "", "", "", "", "", " # c\u00e9", '"', "'", " x", "\u00e9"]

        def string():
            open_, close = rng.choice(kinds)
            body = "".join(rng.choice(inner) for _ in range(rng.randrange(0, 6)))
            return open_ + body + close

        bare = ["1", "-0x1f", "1_000", "1e3", "+inf", "-nan", "true", "1979-05-27 07:32:00",
                "1979-05-27T07:32:00Z", "07:32:00", "1979-05-27 x", "[\n  1, # c\n  2,\n]",
                "[[1], ['a']]", "{ a.b = 1, c = [] }", "[{x = 1}, {}]", "{ a = 1, }", "{\n}"]

        def value():
            form = rng.randrange(6)
            if form == 5:
                return rng.choice(bare)
            if form == 0:
                return "[" + ", ".join(string() for _ in range(rng.randrange(0, 3))) + "]"
            if form == 1:
                return "{ x = " + string() + rng.choice(["", ", 'y\u00e9' = " + string()]) + " }"
            return string()

        texts = list(fixtures)
        for _ in range(COUNT):
            lines = []
            if rng.randrange(5) == 0:
                lines.append(rng.choice(["[t]", "['t\u00e9']", "[\"u\u00e9\".v]", "[[w]]", "[ t . u ]",
                                         "[[ w ]]", "[c]", "[ [x] ]"]))
            for key in rng.sample(keys, rng.randrange(1, 4)):
                lines.append(f"{key} = {value()}{rng.choice(after)}")
                if rng.randrange(4) == 0:
                    lines.append("# " + "".join(rng.choice(inner) for _ in range(3)))
            texts.append("\n".join(lines) + "\n")

        def text(value):
            # Scalars as our tree holds them: the text form the reader writes each value in.
            if isinstance(value, dict):
                return {k.lower(): text(v) for k, v in value.items()}
            if isinstance(value, list):
                return [text(v) for v in value]
            if isinstance(value, bool):
                return "true" if value else "false"
            if isinstance(value, float):
                if value in (math.inf, -math.inf):
                    return "inf" if value > 0 else "-inf"
                shown = repr(value)
                return shown[:-2] if shown.endswith(".0") else shown
            if isinstance(value, datetime.datetime):
                shown = value.replace(tzinfo=None).isoformat()
                offset = value.utcoffset()
                if offset is not None:
                    minutes = int(offset.total_seconds()) // 60
                    shown += "Z" if minutes == 0 else "%s%02d:%02d" % (
                        "-" if minutes < 0 else "+", abs(minutes) // 60, abs(minutes) % 60)
                return shown
            if isinstance(value, (int, datetime.date, datetime.time)):
                return value.isoformat() if not isinstance(value, int) else str(value)
            return value

        lowered = text

        def reference(texts, paths):
            result = []
            for text in texts:
                try:
                    result.append(lowered(tomllib.loads(text)))
                except tomllib.TOMLDecodeError:
                    result.append(None)
            return result

        self.compare("toml", texts, reference)

    # --- HCL's Go parser --------------------------------------------------------------------
    def test_hcl(self):
        gocode = "/usr/share/gocode"
        if shutil.which("go") is None or not os.path.isdir(gocode + "/src/github.com/hashicorp/hcl"):
            self.fail("Go or HCL's sources are missing: scripts/deps.sh installs golang-go and "
                      "golang-github-hashicorp-hcl-v2-dev")
        tool = os.path.join(self.work, "hcl_ref")
        env = dict(os.environ, GOPATH=gocode, GO111MODULE="off", GOFLAGS="", GOPROXY="off",
                   GOCACHE=os.path.join(BUILD, "go-cache"))
        subprocess.run(["go", "build", "-o", tool, os.path.join(REFERENCE, "hcl_ref.go")],
                       check=True, env=env)
        fixtures = [
            "m = - 7\n", "b { x = 1\n}\n", "b {\nx = 1 }\n", "b \"x${y}\" {}\n",
            "a = \"%{ iff x }\"\n", "a = \"%{ if x }y%{ endif }\"\n",
            "a = <<-EOT\n    x\n  \n      y\n    EOT\n", "a = <<EOT\r\nx\r\nEOT\r\n",
            "a = 1\na = 2\n", "b {}\nb {}\n", "x = 1\nx {\n}\n", "a = <<E\nx\nE",
            "b { c {} }\n", "a = --7\n", "a = \"$${x} %%{y}\"\n",
            "loglevel = \"warn\"\nx = [-\n7]\n", "loglevel = -\n7\n", "x = { k = -\n7 }\n",
            "x = [{ k = -\n7 }]\n", "x = { k = [-\n7] }\nz = \"q\"\n", "x = { k =",
            "logfile = \"a\"\nb /* x", "logfile = \"a\"\nb = /* x", "a = \"${\"\n\"}\"\n",
        ]
        rng = random.Random(SEED * 100 + 14)
        names = ["a", "b", "LogLevel", "x-y", "_k"]
        values = ['"s"', '"a\\nb"', '"\u00e9"', "1", "- 7", "--7", "1.5", "-2.5e3", "true", "null",
                  '[1, "x",]', "{ k = 1, L: 2 }", '"$${x}"', '"%%{y}"', "<<E\nt\nE",
                  "<<-E\n  t\n    u\n   \n  E", '"%{ if true }y%{ endif }"']
        noise = ["=", "{", "}", "\n", "-", '"', " ", ",", "\r\n", "x"]

        def attribute():
            return rng.choice(names) + rng.choice([" = ", "="]) + rng.choice(values) + "\n"

        def block(depth):
            head = rng.choice(names) + rng.choice(["", ' "l"', " m", ' "a" b'])
            if rng.randrange(3) == 0:
                return head + " { " + rng.choice(["", attribute().strip()]) + " }\n"
            inner = "".join(attribute() if depth > 1 or rng.randrange(3) else block(depth + 1)
                            for _ in range(rng.randrange(0, 3)))
            return head + " {\n" + inner + "}\n"

        texts = list(fixtures)
        for _ in range(COUNT):
            text = "".join(attribute() if rng.randrange(2) else block(0)
                           for _ in range(rng.randrange(1, 5)))
            if rng.randrange(4) == 0:  # a slip somewhere, though not inside a template
                at = rng.randrange(len(text) + 1)
                start = max(text.rfind("${", 0, at), text.rfind("%{", 0, at))
                if start < 0 or text.find("}", start) < at:
                    text = text[:at] + rng.choice(noise) + text[at:]
            texts.append(text)

        def reference(texts, paths):
            out = subprocess.run([tool, *paths], check=True, capture_output=True,
                                 env=env).stdout.decode()
            # Values beyond literals are refused here: the same as a parse error for us.
            return [None if line in ("error", "nonliteral") else json.loads(line)
                    for line in out.splitlines()]

        def parsed(texts, paths):
            out = subprocess.run([tool, *paths], check=True, capture_output=True,
                                 env=env).stdout.decode()
            return out.splitlines()

        def attributes(tree):
            # The reference shows top-level attributes with literal values only; numbers in the
            # form Go prints them.
            out = {}
            for key, value in tree.items():
                if isinstance(value, str):
                    try:
                        number = float(value)
                        value = ("%d" % number) if number == int(number) else repr(number)
                    except ValueError:
                        pass
                    out[key] = value
            return out

        def normalised(texts, paths):
            return [None if t is None else attributes(t) for t in reference(texts, paths)]

        # Templates are kept as their source text here but evaluated there: compare acceptance
        # only for documents holding one, values for the rest.
        plain = [t for t in texts if "${" not in t and "%{" not in t]
        templated = [t for t in texts if t not in plain]
        self.compare("hcl", plain, normalised, attributes)
        got, paths = ours("hcl", templated, self.work)
        want = parsed(templated, paths)
        for text, g, w in zip(templated, got, want):
            if w != "nonliteral":  # a template that uses a variable: we keep it as text
                self.assertEqual(g is None, w == "error", msg=repr(text))


if __name__ == "__main__":
    if not os.access(PARSE, os.X_OK):
        sys.exit(f"{PARSE} is not built")
    unittest.main()

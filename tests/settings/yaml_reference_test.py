#!/usr/bin/python3
"""Our YAML reader against a complete YAML 1.2 reader: the npm package `yaml`, which passes the
whole YAML test suite, pinned with its integrity hash in reference/package-lock.json and installed
by `npm ci` into the build folder (never globally).

Both read the fixtures that once went wrong and documents generated from YAML's grammar (block
and flow collections, the five scalar styles, comments, blank lines, anchors and aliases, tags,
several documents, LF, CRLF and CR line ends, tabs where they are allowed, indentation of one to
four spaces, non-ASCII text, and now and then a slip of one character), under the store's rules
(see reference/yaml_ref.mjs). They must accept a document with the same values, or both refuse it.

The reference reads a lone CR as text, where YAML 1.2 makes it a line break as LF and CRLF are;
it is given such documents with LF in place of each lone CR, which YAML reads the same. Where it
departs from YAML 1.2.2 otherwise (REFERENCE_FAULTS), our reader is held to YAML's answer instead
and the generator keeps off that ground; and since the faults are mostly ill-formed text it
reads, a document with a slip that it reads and ours refuses is not counted against ours.

MIRTH_REFERENCE_COUNT and MIRTH_REFERENCE_SEED search further; MIRTH_REFERENCE_SHRINK=FILE
appends each generated disagreement, cut to its shortest form, to FILE.
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference_test import BUILD, COUNT, REFERENCE, SEED, ReferenceCase, ours  # noqa: E402

INSTALL = os.path.join(BUILD, "yaml-reference")
SHRINK = os.environ.get("MIRTH_REFERENCE_SHRINK")

# Fixtures: documents that readers have got wrong.
FIXTURES = [
    # Runs of blank lines, outside scalars and inside them, with every line end.
    "a: 1\n" + "\n" * 40 + "loglevel: info\n",
    "a: 1\n" + "#\n" * 40 + "loglevel: info\n",
    "a: 1\n" + "# c\n\n" * 40 + "loglevel: info\n",
    "a: 1\r\n" + "\r\n" * 40 + "loglevel: info\r\n",
    "loglevel: info\n" + "\n" * 40,
    "loglevel: |\r  x\r" + "\r" * 80000 + "  y\r",
    "loglevel: |\n  x\n" + "\n" * 40 + "  y\n",
    "loglevel: |\r\n  x\r\n" + "\r\n" * 40 + "  y\r\n",
    "loglevel: x\n" + "\n" * 40 + "  y\n",
    "loglevel: 'x\n" + "\n" * 40 + "  y'\n",
    # Lone CR line ends, in the fast path for plain files too.
    "# settings\rlogfile: mine\r",
    "logfile: mine\rloglevel: warn\r",
    "a:\r  b: 1\r  c: [x,\r    y]\rd: 'p\r  q'\r",
    # Tab-only lines and tab before a comment, after a nested block.
    "a:\n  b: 1\n\t\nlogfile: mine\n",
    "a:\n  b: 1\n \t\nlogfile: mine\n",
    "a:\n  b: 1\n\t# c\nlogfile: mine\n",
    "a:\tb\nc: d\t# e\n",
    # A line no deeper than its key is no part of its value.
    "loglevel:\nwarn\n",
    "log:\n  level: >\n  file: x\n",
    "log:\n  level: |\n  file: x\n",
    "log:\n  level:\n  file: x\n",
    # Empty sequence entries.
    "hosts:\n- db1\n-\nloglevel: warn\n",
    "hosts:\n- # none yet\n",
    "hosts:\n  -\n  - b\n",
    # Quotes.
    "logfile: 'a''''b'\n",
    "logfile: 'a''b'\n",
    'logfile: "x\\"y\\\\z\\u00e9\\x41\\t"\n',
    # A quoted scalar whose last line is blank, with each line end.
    'logfile: "x\r\n  "\r\n',
    'logfile: "x\n  "\n',
    "logfile: 'x\r\n  '\r\n",
    # Null, however it is written.
    "a: &x\nloglevel: *x\n",
    "loglevel: !!null\n",
    "loglevel: !!null ''\n",
    "loglevel: ~\nlogfile: null\nb: NULL\nc: Null\nd:\n",
    "loglevel: !!str\nlogfile: ''\nl: [~, null, '']\n",
    "null: a\nb: 1\n",
    "~: a\nb: 1\n",
    # Duplicate keys, in the first document and in later ones.
    "null: a\nNull: b\n",
    "loglevel: warn\n---\na: 1\na: 2\n",
    "a: 1\na: 2\n",
    "a: 1\nA: 2\n",
    "1: a\n'1': b\n",
    # Keys of two tags are two keys (nodes are equal when their tags and contents are).
    "k: 1\n!x k: 2\n",
    # Nesting past the limit, flow and block (how far past it costs, the settings benchmark
    # shows: the reference takes most of a minute over 4 MiB of "[").
    "a: " + "[" * 62 + "]" * 62 + "\n",
    "a: " + "[" * 63 + "]" * 63 + "\n",
    "a: " + "[" * 2000 + "\n",
    "a: " + "{b: " * 70 + "}" * 70 + "\n",
    "".join(" " * i + f"k{i}:\n" for i in range(70)) + " " * 70 + "v: 1\n",
    "".join(" " * i + "- " for i in range(0, 140, 2)) + "x\n",
    # Alias copies: a billion laughs is refused, a few copies are read.
    "a: &a [x, x, x, x, x, x, x, x, x]\n"
    + "".join(f"{c}: &{c} [{', '.join(['*' + p] * 9)}]\n"
              for p, c in zip("abcdefgh", "bcdefghi")),
    "a: &a {k: v}\nb: *a\nc: [*a, *a]\n",
    "a: *a\n",
    "a: &a [*a]\n",
    # Tags, documents, directives.
    "a: !!str 1\nb: !!int 0x1F\nc: !local x\nd: !<tag:x.org,1:y> z\n",
    "%YAML 1.2\n---\na: 1\n...\n---\nb: 2\n",
    "a: 1\n--- [\n",
    "--- |\n  x\n",
    "- a\n",
    "[{a",
    "[{a,]\n",
    "",
    "# only a comment\n",
]


# Where the reference departs from YAML 1.2.2, and what YAML reads: (document, our tree or None).
REFERENCE_FAULTS = [
    # Ill-formed text it reads: what follows a quoted key is dropped, an implicit key is taken
    # over two lines, an entry deeper than its mapping is taken into it, a "-" after an
    # explicit key is dropped.
    ("? ''n\n", None),
    (":\n\\\n :\n", None),
    ("1: x\n :\n", None),
    ("? a\n-\n", None),
    (" ? k\n -\n", None),
    ("? a\n : b\n", None),
    # A ":" at the mapping's indentation after an explicit key's value begins the next entry
    # (an empty key); it is taken as the value's own mapping.
    ("? 0\n:\n: 1\nb: 2\n", {"": "1", "b": "2"}),
    # Two YAML directives for one document, or a later major version.
    ("%YAML 1.2\n%YAML 1.2\n---\na: 1\n", None),
    ("%YAML 2.0\n---\na: 1\n", None),
    # Two keys that alias one node are equal, so a duplicate.
    ("a: &x k\n*x : 1\n*x : 2\n", None),
    # A line of blanks holding a tab, which YAML allows between entries, it refuses after an
    # empty value or an explicit key and inside a mapping begun on an entry's line; and a tab
    # before properties.
    ("a:\n\t\nb: 1\n", {"b": "1"}),
    ("? e\n\t\ny: 1\n", {"y": "1"}),
    ("x:\n- b:\n\t\n  a: 1\n", {"x": [{"a": "1"}]}),
    ("a:\n-\t&x\n- b\n", {"a": ["", "b"]}),
    (":\n\t\na:", {}),
    (":\n\t", {}),
    ("&3\n\t", {}),
    # Properties after a tab that separates them from the start of the document.
    ("\t!\na: 1\n", {"a": "1"}),
    # Such a line after a block scalar, when only comment lines follow to the end of the
    # document (a tab before more content would indent).
    ("motd: |\n  hi\n\t\n", {"motd": "hi\n"}),
    ("motd: >\n\t# c\n", {"motd": ""}),
    ("b: |\n   x\n\t\n   # c\n", {"b": "x\n"}),
    # A keep-chomped block scalar's last line of spaces that the end of the text closes is a
    # line like any other (the YAML test suite's JEF9); it drops the line when an empty line
    # comes before.
    ("a: |+\n\n ", {"a": "\n\n"}),
    # A line of spaces deeper than a literal scalar's indentation is a line of it, after a line
    # indented more than the rest as after any other.
    ("a: |1\n   more\n  \n", {"a": "  more\n \n"}),
    ("a:\n- \t&x b\n", {"a": ["b"]}),
]


# Slips that make text of a reference fault above, which ours reads right: a last line of
# blanks holding a tab (after a block scalar, or with no line end), a tab before properties.
SLIPPED_FAULT = re.compile(r"[\r\n][ \t]*\t[ \t]*[\r\n]*$|\t[ \t]*[&!]")


def node_tools():
    """The reason the reference cannot run here, or None."""
    for tool in ("node", "npm"):
        if shutil.which(tool) is None:
            return f"{tool} is missing: scripts/deps.sh installs nodejs and npm"
    return None


def install():
    """Installs the pinned `yaml` into the build folder, once per lockfile, and the script."""
    os.makedirs(INSTALL, exist_ok=True)
    stamp = os.path.join(INSTALL, "installed-lock.json")
    with open(os.path.join(REFERENCE, "package-lock.json"), "rb") as f:
        lock = f.read()
    for name in ("package.json", "package-lock.json", "yaml_ref.mjs"):
        shutil.copyfile(os.path.join(REFERENCE, name), os.path.join(INSTALL, name))
    if os.path.exists(stamp):
        with open(stamp, "rb") as f:
            if f.read() == lock:
                return
    env = dict(os.environ, npm_config_cache=os.path.join(INSTALL, "npm-cache"),
               npm_config_update_notifier="false")
    subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund"], cwd=INSTALL,
                   check=True, env=env, stdout=subprocess.DEVNULL)
    with open(stamp, "wb") as f:
        f.write(lock)


LONE_CR = re.compile(rb"\r(?!\n)")


def theirs(texts, work):
    """The reference's reading of each text: None for a refusal, else the tree."""
    paths = []
    for i, text in enumerate(texts):
        path = os.path.join(work, f"ref-{i}.yaml")
        with open(path, "wb") as f:
            f.write(LONE_CR.sub(b"\n", text.encode()))
        paths.append(path)
    out = subprocess.run(["node", os.path.join(INSTALL, "yaml_ref.mjs"), *paths], check=True,
                         capture_output=True).stdout
    return [None if line == b"error" else json.loads(line) for line in out.splitlines()]


# --- documents from YAML's grammar ---------------------------------------------------------

PLAIN = ["warn", "info", "x y", "1", "0x1F", "-2.5e3", "true", "False", "null", "~", "NULL",
         "\u00e9", "na\u00efve caf\u00e9", "\u65e5\u672c\u8a9e", "\U0001f600", "a:b", "a#b",
         "http://h/p?q=1", "x - y", "-x", "?x", ":x", "x'y", 'x"y', ".inf", "2001-12-14"]
PLAIN_BLOCK_ONLY = ["a,b", "a[0]", "x}"]
RISKY = ["- x", "x: y", "x #y", "[x", "&x", "*x", "!x", "|", ">", "%x", "@x", "`x", "x:", "#x"]
KEYS = ["loglevel", "LogFile", "a", "b", "K\u00e9y", "\u65e5\u672c", "x-y", "x y", "1", "true",
        "a.b"]
NULL_KEYS = ["~", "null", ""]
SINGLE = ["x", " ", "''", "\u00e9", '"', "\\", "#", ": ", "\t", "\n", "\n\n", "  ", "\U0001f600"]
DOUBLE = ["x", " ", '\\"', "\\\\", "\\n", "\\t", "\\x41", "\\u00e9", "\\U0001F600", "\\ ", "\u00e9",
          "'", "\\\n", "\n", "\n\n", "\\/", "\\0", "\\e", "\\N", "\\_", "\\L", "\t", "#", ": "]
BLOCK_LINES = ["x", "x y", "  more", "\t tab", "# not a comment", "\u00e9", "", "", "x  ", "- x",
               "k: v"]
# A last line that leaves its value to the lines below: a key, an entry or properties alone, or
# an explicit key.
EMPTY_VALUE = re.compile(r"(?::|(?:^|[ \t])(?:[?-]|&a\d+|![^ \t]*))[ \t]*(?:#.*)?$|^[ \t]*\? ")
SLIPS = [":", "-", " ", "\t", "'", '"', "#", "[", "]", "{", "}", ",", "&", "*", "!", "|", ">",
         "\n", "?", "\\", "%"]


class Generator:
    def __init__(self, rng):
        self.rng = rng
        self.anchors = []
        self.collections = []  # the anchors of collections
        self.count = 0
        self.last_block = False  # the last value written was a block scalar

    def chance(self, n):
        return self.rng.randrange(n) == 0

    def pick(self, items):
        return self.rng.choice(items)

    def comment(self):
        return self.pick([" # c", "\t# c\u00e9", " #", " # a: b", " # 'x"])

    def quoted(self, indent, flow):
        """A quoted scalar; its line breaks continue deeper than `indent`."""
        single = self.chance(2)
        body = "".join(self.pick(SINGLE if single else DOUBLE)
                       for _ in range(self.rng.randrange(0, 6)))
        if flow or self.chance(2):
            body = body.replace("\n", "\n" + " " * (indent + 1 + self.rng.randrange(3)))
        else:
            body = body.replace("\n", " ")
        return ("'" + body + "'") if single else ('"' + body + '"')

    def plain(self, indent, flow, risky=True):
        pool = PLAIN if flow else PLAIN + PLAIN_BLOCK_ONLY
        text = self.pick(RISKY) if risky and self.chance(25) else self.pick(pool)
        if self.chance(6):  # a plain scalar over several lines
            text += "\n" + " " * (indent + 1 + self.rng.randrange(3)) + self.pick(PLAIN)
            if self.chance(3):
                text = text.replace("\n", "\n\n", 1)
        return text

    def properties(self):
        """An anchor and a tag before a node, each now and then."""
        out = ""
        if self.chance(8):
            out += " !!str" if self.chance(2) else self.pick([" !local", " !!map", " !!seq"])
        if self.chance(6):
            self.count += 1
            out += f" &a{self.count}"
        return out

    def alias(self):
        return "*" + self.pick(self.anchors) if self.anchors else "~"

    def anchored(self, props, collection=False):
        match = re.search(r"&(a\d+)", props)
        if match:
            self.anchors.append(match.group(1))
            if collection:
                self.collections.append(match.group(1))

    def flow(self, indent, depth):
        """A flow node, sometimes over several lines."""
        r = self.rng.randrange(10)
        if depth > 3 or r < 5:
            if r == 0:
                return self.alias()
            return self.quoted(indent, True) if r < 3 else self.plain(indent, True)
        brk = "\n" + " " * (indent + 1) if self.chance(4) else " "
        if r < 8:
            items = [self.flow(indent, depth + 1) for _ in range(self.rng.randrange(0, 4))]
            if items and self.chance(6):
                items[0] = self.flowkey() + ": " + items[0]
            return "[" + ("," + brk).join(items) + ("," if items and self.chance(5) else "") + "]"
        items = [self.flowkey() + self.pick([": ", ":", ": "]) + self.flow(indent, depth + 1)
                 for _ in range(self.rng.randrange(0, 4))]
        return "{" + ("," + brk).join(items) + ("," if items and self.chance(5) else "") + "}"

    def flowkey(self):
        return self.pick(KEYS) if self.chance(3) else self.quoted(0, True)

    def key(self, used):
        """A key that is none of `used` where only an alias would repeat it unnoticed."""
        r = self.rng.randrange(12)
        if r == 0:
            return '"' + self.pick(KEYS) + '"'
        if r == 1:
            return "'" + self.pick(KEYS) + "'"
        # The reference misses duplicates through aliases: an alias key names a collection (no
        # text, so skipped), one to a mapping.
        single = not any(k is not None and k.startswith("*") for k in used)
        if r == 2 and self.collections and single:
            return "*" + self.pick(self.collections) + " "
        if self.chance(40):  # a null key, which is no text
            return self.pick(NULL_KEYS)
        return self.pick(KEYS)

    def block_scalar(self, indent):
        step = self.rng.randrange(1, 4)
        header = self.pick(["|", ">"]) + self.pick(["", "-", "+"])
        if self.chance(4):
            header += str(step)
        lines = [self.pick(BLOCK_LINES) for _ in range(self.rng.randrange(1, 5))]
        if lines[0].startswith(" ") and not header[-1].isdigit():
            lines[0] = lines[0].strip()
        pad = " " * (indent + step)
        # A tab-only line ends the scalar; before more of its text it is refused, as the
        # reference does, but before comment lines only it is a comment line, which the
        # reference refuses (see REFERENCE_FAULTS).
        body = "".join((pad + line if line else self.pick(
            ["", "", " "] + (["\t"] if any(x and x[0] != "#" for x in lines[i + 1:]) else [])))
            + "\n"
            for i, line in enumerate(lines))
        return header + (self.comment() if self.chance(6) else ""), body

    def value(self, indent, depth, in_sequence=False):
        """What follows a ':' or a '- ': text for the rest of the line, then the lines below."""
        props = self.properties()
        r = self.rng.randrange(16 if depth < 4 else 9)
        collection = r >= 9
        if r == 0:
            out = props + self.pick(["", " ~", " null", ""]), ""
        elif r == 1:
            out = " " + self.alias(), ""
            props = ""
        elif r < 4:
            out = props + " " + self.quoted(indent, False), ""
        elif r < 6:
            # After a tab, no text that YAML reads as properties ("-\t&x"): see REFERENCE_FAULTS.
            gap = self.pick([" ", " ", "\t"])
            out = props + gap + self.plain(indent, False, risky=gap == " "), ""
        elif r < 8:
            node = self.flow(indent, depth)
            collection = node[0] in "[{"
            out = props + " " + node, ""
        elif r < 9:
            head, body = self.block_scalar(indent)
            out = props + " " + head + "\n", body
            self.anchored(props)
            self.last_block = True
            return out
        elif r < 12:
            step = self.rng.randrange(1, 5)
            out = props, self.mapping(indent + step, depth + 1)
        else:
            step = self.rng.randrange(0 if not in_sequence else 1, 5)
            out = props, self.sequence(indent + step, depth + 1)
        head, body = out
        if not collection:
            # A risky plain "|" or ">" begins a block scalar too.
            self.last_block = head.split("\n")[0].rstrip().endswith(("|", ">"))
        if not body and self.chance(5):
            head += self.comment()
        self.anchored(props, collection)
        return head + "\n", body

    def between(self, indent, before):
        """Blank lines and comment lines between entries, after the text `before`."""
        # The reference refuses a line of blanks holding a tab inside a mapping begun on an
        # entry's line ("- a: 1"), or after a key whose value is empty, which YAML allows: such
        # lines are kept to the top level, after a complete value.
        last = before.rstrip("\n").rpartition("\n")[2]
        tabs = indent == 0 and not EMPTY_VALUE.search(last) and not self.last_block
        out = ""
        while self.chance(4):
            # A line of spaces deeper than a block scalar above it is a line of the scalar,
            # which the reference drops after a line indented more than the rest (see
            # REFERENCE_FAULTS).
            out += self.pick(["\n", "\n", "\n" if self.last_block else "  \n",
                              " " * indent + "# c\n", "# \u00e9\n",
                              "\n" * self.rng.randrange(2, 40)]
                             + (["\t\n", " \t\n", "\t# c\n"] if tabs else []))
        return out

    def mapping(self, indent, depth, first=None):
        """A block mapping; `first` is a key already used on an entry's line above."""
        out = ""
        used = {first}
        for _ in range(self.rng.randrange(1, 5)):
            out += self.between(indent, out)
            if self.chance(15):  # an explicit key
                head, body = self.value(indent + 2, depth)
                key = self.key(used)
                out += " " * indent + "? " + key + "\n" + " " * indent + ":" + head + body
            else:
                head, body = self.value(indent, depth)
                key = self.key(used)
                out += " " * indent + key + ":" + head + body
            used.add(key)
        return out

    def sequence(self, indent, depth):
        out = ""
        for _ in range(self.rng.randrange(1, 5)):
            out += self.between(indent, out)
            if self.chance(4) and depth < 5:  # a compact mapping in the entry
                inner = indent + 2
                head, body = self.value(inner, depth + 1)
                key = self.key(set())
                rest = self.mapping(inner, depth + 1, key) if self.chance(2) else ""
                out += " " * indent + "- " + key + ":" + head + body + rest
                continue
            head, body = self.value(indent, depth, in_sequence=True)
            out += " " * indent + "-" + head + body
        return out

    def document(self):
        """A document, and whether it has a slip of one character."""
        self.anchors, self.collections = [], []
        text = ""
        if self.chance(6):
            text += self.pick(["---\n", "--- # c\n", "%YAML 1.2\n---\n", "%TAG !e! tag:e.org,1:\n---\n"])
        text += self.between(0, text)
        text += self.mapping(0, 0)
        text += self.between(0, text)
        r = self.rng.randrange(10)
        if r == 0:
            text += "...\n"
        elif r == 1:
            self.anchors, self.collections = [], []
            text += "---\n" + self.mapping(0, 1)
        elif r == 2:
            text += "--- " + self.flow(0, 0) + "\n"
        slipped = self.chance(5)
        if slipped:
            at = self.rng.randrange(len(text) + 1)
            cut = self.rng.randrange(3)
            slip = self.pick(SLIPS)
            text = (text[:at] + slip + text[at:]) if cut else (text[:at] + text[at + 1:])
        ends = self.rng.randrange(8)
        if ends == 0:
            text = text.replace("\n", "\r\n")
        elif ends == 1:
            text = text.replace("\n", "\r")
        return text, slipped


def shrink(text, disagree):
    """A short text that still disagrees: whole lines go first, then ever smaller pieces."""
    for lines in (True, False):
        parts = text.splitlines(keepends=True) if lines else list(text)
        size = max(1, len(parts) // 2)
        while parts:
            candidates = [parts[:i] + parts[i + size:] for i in range(0, len(parts), size)]
            found = next((c for c, bad in zip(candidates, disagree(["".join(c) for c in candidates]))
                          if bad), None)
            if found is not None:
                parts = found
            elif size > 1:
                size //= 2
            else:
                break
        text = "".join(parts)
    return text


class YamlReference(ReferenceCase):
    @classmethod
    def setUpClass(cls):
        reason = node_tools()
        if reason:
            raise unittest.SkipTest(reason)
        super().setUpClass()
        install()

    def readings(self, texts):
        got, _ = ours("yaml", texts, self.work)
        return got, theirs(texts, self.work)

    def test_fixtures(self):
        got, want = self.readings(FIXTURES)
        for text, g, w in zip(FIXTURES, got, want):
            self.assertEqual(g, w, msg=repr(text))

    def test_reference_faults(self):
        texts = [text for text, _ in REFERENCE_FAULTS]
        got, want = self.readings(texts)
        for (text, right), g, w in zip(REFERENCE_FAULTS, got, want):
            self.assertEqual(g, right, msg=repr(text))
            self.assertNotEqual(w, right, msg=f"{text!r}: the reference reads it right now")

    def test_generated(self):
        gen = Generator(random.Random(SEED * 100 + 20))
        documents = [gen.document() for _ in range(COUNT * 4)]
        texts = [text for text, _ in documents]
        got, want = self.readings(texts)
        self.assertMostlyValid("yaml", want)
        # The reference reads some ill-formed text (see REFERENCE_FAULTS): a slip that it reads
        # and ours refuses proves nothing.
        wrong = [(t, g, w) for (t, slipped), g, w in zip(documents, got, want)
                 if g != w and not (slipped and (g is None or SLIPPED_FAULT.search(t)))]
        if SHRINK:
            self.report(wrong)
        for text, g, w in wrong:
            self.assertEqual(g, w, msg=repr(text))

    def report(self, wrong):
        def kind(g, w):
            # Which side refuses, so that a text is cut down to the same fault, not to another.
            return (g is None, w is None)

        seen = set()
        with open(SHRINK, "a") as out:
            for text, g, w in wrong:
                def disagree(candidates):
                    got, want = self.readings(candidates)
                    return [a != b and kind(a, b) == kind(g, w) for a, b in zip(got, want)]

                small = shrink(text, disagree)
                if small in seen:
                    continue
                seen.add(small)
                (g,), (w,) = self.readings([small])
                out.write(f"- `{small!r}`\n  - ours: `{json.dumps(g, ensure_ascii=False)}`\n"
                          f"  - reference: `{json.dumps(w, ensure_ascii=False)}`\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)

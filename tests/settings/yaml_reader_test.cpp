#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/value.h"
#include "tree_text.h"

namespace {

using namespace std::string_view_literals;
using settings_test::Case;
using settings_test::repeat;
using settings_test::treeText;

TEST(YamlReader, Grammar) {
  const Case cases[] = {
      {"loglevel: warn", "loglevel=warn"},
      {"LogLevel: warn\n", "loglevel=warn"},
      {"a: 1\nb: 1.50\nc: true\nd: \"quoted\"\ne: 'single'\nf: 0x1F",
       "a=1;b=1.50;c=true;d=quoted;e=single;f=0x1F"},
      {"a: ~\nb: null\nc:\nd: \"null\"\ne: [~, 1]", "d=null;e=[,1]"},  // null is as good as absent
      {"a:\n  B:\n    c: d\n", "a.b.c=d"},
      {"a: [1, 2]\nb:\n  - x\n  - {y: 1}\n", "a=[1,2];b=[x,{y=1}]"},
      {"a: {b: 1, c: {}}", "a.b=1;a.c={}"},
      {"base: &b {x: 1}\nuse: *b", "base.x=1;use.x=1"},
      {"A: x\na: y", "a=y"},
      {"a: y\nA: x", "a=x"},
      {"a: |\n  line1\n  line2\nb: >\n  folded\n  text\n", "a=line1\\nline2\\n;b=folded text\\n"},
      {"1: one\ntrue: yes", "1=one;true=yes"},
      {"a: \"\\u00e9\\t\"\nb: caf\xc3\xa9", "a=\\xc3\\xa9\\t;b=caf\\xc3\\xa9"},
      {"# only a comment\n", ""},
      {"", ""},
      {"~", ""},
      {"---\n...\n", ""},
      {"a: 1\n---\nb: 2\n", "a=1"},  // the first document only
      // Quoted scalars hold any character but C0 controls; plain ones only printable ones.
      {"loglevel: \"warn\x7f\"", "loglevel=warn\\x7f"},
      {"loglevel: 'warn\xc2\x80'", "loglevel=warn\\xc2\\x80"},
      {"loglevel: \"warn\xef\xbf\xbe\"", "loglevel=warn\\xef\\xbf\\xbe"},
      {"{\"loglevel\": \"warn\x7f\"}", "loglevel=warn\\x7f"},
      // A key that is not text is passed over with its value; the rest is read.
      {"? [a, b]\n: c\nloglevel: warn\n", "loglevel=warn"},
      {"k: &k [1]\n*k : x\nloglevel: warn\n", "k=[1];loglevel=warn"},
      // Keys that differ in case are two keys; lowered, the later one wins.
      {"loglevel: warn\nLogLevel: info\n", "loglevel=info"},
      {"a: 1\nA: {b: 2}\n", "a.b=2"},
      // An alias names its anchor exactly, whatever characters the name holds.
      {"x: &x/k 1\ny: *x/k\n", "x=1;y=1"},
      // An alias names the latest node before it with its anchor.
      {"a: &x 1\nb: &x 2\nc: *x\n", "a=1;b=2;c=2"},
      {"b: &x [&x 1, *x]\n", "b=[1,1]"},
      // A tab after a ':' separates like a space; inside quotes it is text.
      {"? a:\t|\n    x\n: v\nk: \"b:\t|\"\nl: {m:\t?1}\n", "k=b:\\t|;l.m=?1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected) << c.input;
  }
}

TEST(YamlReader, Errors) {
  const Case cases[] = {
      {"- a\n- b", "error: line 1, column 1: the top level must be a mapping"},
      {"just text", "error: line 1, column 1: the top level must be a mapping"},
      {"'quoted'", "error: line 1, column 1: the top level must be a mapping"},
      {"a: [1, 2", "error: line 1, column 9: expected ',' or ']'"},
      // The text ends in a flow mapping inside a flow sequence: a key that can no longer end.
      {"a: [{a", "error: line 1, column 7: expected ',' or '}'"},
      {"a: [{b, c", "error: line 1, column 10: expected ',' or '}'"},
      {"a: \"open", "error: line 1, column 4: a quoted scalar without its closing quote"},
      {"a: b: c", "error: line 1, column 5: a mapping value is not allowed here"},
      {"a:\n\tb: 1", "error: line 2, column 2: tab in indentation"},
      {"a: *nowhere", "error: line 1, column 4: unknown alias \"nowhere\""},
      {"a: &x [1, *x]", "error: line 1, column 11: alias refers to a node that contains it"},
      {"a: &x {b: *x}", "error: line 1, column 11: alias refers to a node that contains it"},
      {"a: &x 1\nb: &x [*x]", "error: line 2, column 8: alias refers to a node that contains it"},
      {"a: \x01", "error: line 1, column 4: control character in YAML text"},
      {"a: \x7f", "error: line 1, column 4: control character in YAML text"},
      {"a: x\0"sv, "error: line 1, column 5: control character in YAML text"},
      {"a: \xff", "error: line 1, column 4: not UTF-8"},
      {"a: \xed\xa0\x80", "error: line 1, column 4: not UTF-8"},  // a surrogate
      {"a: \xc2\x85x\xc2\x80", "error: line 1, column 6: control character in YAML text"},
      // A directive's parts are no comment: a '#' after white space begins one.
      {"%TAG !e! #x\n---\na: 1\n", "error: line 1, column 10: a %TAG directive without a prefix"},
      {"%TAG !e!\n---\na: 1\n", "error: line 1, column 9: a %TAG directive without a prefix"},
      {"%YAML 1.2\n%YAML 1.2\n---\na: 1\n", "error: line 2, column 1: a second %YAML directive"},
      // One ill-formed document makes the whole stream invalid.
      {"loglevel: warn\n---\n[\n", "error: line 4, column 1: expected a node in a flow collection"},
      {"loglevel: warn\n--- a: b: c\n",
       "error: line 2, column 6: a mapping value is not allowed here"},
      // Keys are unique in a mapping.
      {"loglevel: warn\nloglevel: info\n", "error: line 2, column 1: duplicate key \"loglevel\""},
      {"a: {b: 1, b: 2}", "error: line 1, column 11: duplicate key \"b\""},
      {"a: \"x\"\n\"a\": y", "error: line 2, column 1: duplicate key \"a\""},
      // Found by the fuzzer: a tab before "?" after the ':' of an explicit key.
      {"? olvelgel:\t \t\t\t\t\t\t\t\t\t\t?1 \"\177a\"\n",
       "error: line 1, column 28: control character in YAML text"},
      {"? a:\t- b\n", "error: line 1, column 6: a block sequence entry is not allowed here"},
      {"? x\n:\t- b\n",
       "error: line 2, column 3: tab in indentation"},  // with a space, a compact list
      // A block scalar's text is indented deeper than the mapping it is a value of.
      {"? a:\t|\n  x\n: v\n", "error: line 2, column 3: could not find the ':' of a key"},
      {"a: b: c\r\r",
       "error: line 1, column 5: a mapping value is not allowed here"},  // its source line was
                                                                         // shown, read past the end
  };
  for (const Case& c : cases) {
    // Read from a copy of just its size, so that a read past the end shows under the sanitizer.
    const std::vector<char> exact(c.input.begin(), c.input.end());
    EXPECT_EQ(treeText(settings::readYaml({exact.data(), exact.size()})), c.expected) << c.input;
  }
}

// A stream may hold up to 1024 documents; each is parsed, so more would cost without bound.
TEST(YamlReader, DocumentLimit) {
  EXPECT_EQ(treeText(settings::readYaml("a: 1\n" + repeat("---\n", 1023))), "a=1");
  EXPECT_EQ(treeText(settings::readYaml("a: 1\n" + repeat("---\n", 1024))),
            "error: more than 1024 documents");
  EXPECT_EQ(treeText(settings::readYaml("a: 1\n" + repeat("---\n", 1u << 20))),
            "error: more than 1024 documents");
}

TEST(YamlReader, DepthLimit) {
  using settings::kMaxDepth;
  // The top-level mapping is the first level.
  EXPECT_TRUE(
      settings::readYaml("a: " + repeat("[", kMaxDepth - 1) + repeat("]", kMaxDepth - 1)).ok());
  EXPECT_FALSE(settings::readYaml("a: " + repeat("[", kMaxDepth) + repeat("]", kMaxDepth)).ok());
  const std::string hostile[] = {
      "a: " + repeat("[", 100000) + repeat("]", 100000),
      "a: " + repeat("{b: ", 100000) + "1" + repeat("}", 100000),
      "a:\n" + repeat("- ", 100000) + "x\n",
      repeat("- ", 100000) + "x\n",
      "a: " + repeat("[", 100000),
      "a: " + repeat("[", 4u << 20),  // refused at the 64th, before anything large is held
  };
  for (const std::string& text : hostile) {
    EXPECT_FALSE(settings::readYaml(text).ok()) << text.substr(0, 40);
  }
}

TEST(YamlReader, AliasExpansionIsBounded) {
  // Each level doubles the tree: 2^40 values, from a few hundred bytes.
  std::string text = "l0: &l0 [x, x]\n";
  for (int i = 1; i <= 40; ++i) {
    const std::string name = std::to_string(i);
    const std::string prev = std::to_string(i - 1);
    text.append("l").append(name).append(": &l").append(name);
    text.append(" [*l").append(prev).append(", *l").append(prev).append("]\n");
  }
  EXPECT_NE(treeText(settings::readYaml(text)).find("aliases copy more than 10 times"),
            std::string::npos);
  // Copies of up to 4096 values are free; beyond, up to ten times what the document holds.
  const std::string anchored = "a: &a [" + repeat("x, ", 99) + "x]\n";
  const auto aliases = [](size_t n) { return "b: [" + repeat("*a, ", n - 1) + "*a]\n"; };
  EXPECT_TRUE(settings::readYaml(anchored + aliases(40)).ok());
  EXPECT_NE(treeText(settings::readYaml(anchored + aliases(41))).find("aliases copy"),
            std::string::npos);
  EXPECT_TRUE(
      settings::readYaml(anchored + "c: [" + repeat("y, ", 999) + "y]\n" + aliases(41)).ok());
  // Modest reuse is fine.
  EXPECT_EQ(treeText(settings::readYaml("d: &d {level: warn}\nx: *d\ny: *d\nz: [*d, *d]\n")),
            "d.level=warn;x.level=warn;y.level=warn;z=[{level=warn},{level=warn}]");
}

}  // namespace

namespace {

// Plain "key: value" files, the common shape, and ones just outside it.
TEST(YamlReader, SimpleFiles) {
  EXPECT_EQ(treeText(settings::readYaml("a: x\n" + repeat("\n", 33) + "b: y\n")), "a=x;b=y");
  const Case cases[] = {
      {"loglevel: warn\nlogsdirectory: .mirth-lantern/logs\nlogfile: log\n",
       "logfile=log;loglevel=warn;logsdirectory=.mirth-lantern/logs"},
      {"# settings\n\nLogLevel: warn\nloglevel: info\n", "loglevel=info"},
      {"a: null\nb: Null\nc: x.y/z-1\nd: 0x1F\ne: true\nf: .inf\n",
       "c=x.y/z-1;d=0x1F;e=true;f=.inf"},
      {"a: 1\na: 2\n", "error: line 2, column 1: duplicate key \"a\""},
      {"a: 1\nA: 2\n", "a=2"},  // two keys; lowered, the later wins
      {"a: x # c\nb: y\n", "a=x;b=y"},
      {"a: x\r\nb: y\r\n", "a=x;b=y"},
      {"a: x\n  b: y\n", "error: line 2, column 4: a mapping value is not allowed here"},
      {"a:x\n", "error: line 1, column 1: the top level must be a mapping"},
      {"a: x\n...\n", "a=x"},
      {"a: /x\nb: ./y\n", "a=/x;b=./y"},
      {"", ""},
      {"# only\n", ""},
      {"a: - x\n", "error: line 1, column 4: a block sequence entry is not allowed here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected) << c.input;
  }
}

// Lines as YAML reads them: each line end (LF, CRLF, CR) ends a line, blank, comment-only and
// tab-only lines between entries are nothing, and indentation decides what belongs to what.
TEST(YamlReader, Lines) {
  struct Row {
    std::string input;
    std::string expected;
  };
  // "k0: 1" to "k<n-1>: 1", one a line, each after `indent`; and the tree of 17 of them.
  const auto keys = [](std::string_view indent, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string(indent) + "k" + std::to_string(i) + ": 1\n";
    return text;
  };
  std::vector<std::string> outer;
  for (int i = 0; i < 17; ++i) outer.push_back("k" + std::to_string(i));
  std::sort(outer.begin(), outer.end());
  std::string outerTree;
  for (const std::string& k : outer) outerTree += k + "=1;";
  const Row rows[] = {
      {"a: 1\n" + repeat("\n", 40) + "loglevel: info\n", "a=1;loglevel=info"},
      {"a: 1\r\n" + repeat("\r\n", 40) + "loglevel: info\r\n", "a=1;loglevel=info"},
      {"a: 1\r" + repeat("\r", 40) + "loglevel: info\r", "a=1;loglevel=info"},
      {"a: 1\n" + repeat("# c\n\n", 100) + "loglevel: info\n" + repeat("\n", 50),
       "a=1;loglevel=info"},
      {"# settings\rlogfile: mine\r", "logfile=mine"},
      {"a: x\rb: |\r  y\r\r  z\rc: 'p\r\r  q'\r", "a=x;b=y\\n\\nz\\n;c=p\\nq"},
      // Blank lines of a scalar keep their meaning whatever ends them.
      {"loglevel: |\r  x\r" + repeat("\r", 1000) + "  y\r",
       "loglevel=x\\n" + repeat("\\n", 1000) + "y\\n"},
      {"loglevel: |\r\n  x\r\n" + repeat("\r\n", 1000) + "  y\r\n",
       "loglevel=x\\n" + repeat("\\n", 1000) + "y\\n"},
      // A line of tabs and spaces, with or without a comment, separates like a blank line.
      {"a:\n  b: 1\n\t\nlogfile: mine\n", "a.b=1;logfile=mine"},
      {"a:\n  b: 1\n \t\nlogfile: mine\n", "a.b=1;logfile=mine"},
      {"a:\n  b: 1\n\t# c\nlogfile: mine\n", "a.b=1;logfile=mine"},
      // A value is indented deeper than its key; an empty one leaves the next line alone.
      {"loglevel:\nwarn\n", "error: line 2, column 1: could not find the ':' of a key"},
      {"log:\n  level: >\n  file: x\n", "log.file=x;log.level="},
      {"log:\n  level: |\n   x\n  file: y\n", "log.file=y;log.level=x\\n"},
      // A block scalar of blank lines only is empty, however many spaces they hold.
      {"b: |\n \nc: 1\n", "b=;c=1"},
      {"b: >\n    \n\nc: 1\n", "b=;c=1"},
      {"b: |+\n  \n\nc: 1\n", "b=\\n\\n;c=1"},
      // Empty sequence entries are null entries, which a list keeps as empty text.
      {"hosts:\n- db1\n-\nloglevel: warn\n", "hosts=[db1,];loglevel=warn"},
      {"hosts:\n- # none yet\n", "hosts=[]"},
      {"hosts:\n  -\n  - db2\n", "hosts=[,db2]"},
      // Quoted scalars: '' is one quote; a last line of blanks is one space, whatever ends it.
      {"logfile: 'a''''b'", "logfile=a''b"},
      {"logfile: \"x\r\n  \"\r\n", "logfile=x "},
      {"logfile: \"x\n  \"\n", "logfile=x "},
      {"logfile: \"x\r  \"\r", "logfile=x "},
      // Null is null however it is written: the key is left unset, as if absent.
      {"loglevel: ~\n", ""},
      {"loglevel: !!null\n", ""},
      {"loglevel: !!null ''\n", ""},
      {"a: &x\nloglevel: *x\n", ""},
      {"a: &x ~\nloglevel: *x\nb: !!str\n", "b="},
      {"loglevel:\n", ""},
      // A null key is named "", and two nulls are the same key.
      {"null: a\nNull: b\n", "error: line 2, column 1: duplicate key \"\""},
      {"\"\": a\n~: b\n", "\"\"=b"},
      {"null: e\n: x\n", "error: line 2, column 1: duplicate key \"\""},
      {"1: &a\n*a : ''\n", "\"\"="},
      // Keys are one key when YAML's core schema makes them one value: 1 and 0x1 are, 1 and '1'
      // (an integer and a text) are not, and of these the later wins.
      {"1: a\n'1': b\n", "1=b"},
      {"1:\n  2:\n    3:\n      4:\n        5: x\n", "1.2.3.4.5=x"},  // kept while nested
      {"true:\n'true': x\n", "true=x"},
      {"1: a\n0x1: b\n", "error: line 2, column 1: duplicate key \"0x1\""},
      {"true: a\nTrue: b\n", "error: line 2, column 1: duplicate key \"True\""},
      {"1.0: a\n1.00: b\n", "error: line 2, column 1: duplicate key \"1.00\""},
      {"1: a\n1.0: b\n", "1=a;\"1.0\"=b"},
      {".nan: a\n.nan: b\n", "\".nan\"=b"},
      {"!x 1: a\n!x 1: b\n", "error: line 2, column 4: duplicate key \"1\""},
      {"!x 1: a\n!y 1: b\n", "1=b"},
      // Large mappings are held to unique keys as small ones are.
      {repeat("k: 1\n", 1, "a: 1\n") + "b: 1\nc: 1\nd: 1\ne: 1\nf: 1\ng: 1\nh: 1\ni: 1\nj: 1\n"
                                       "l: 1\nm: 1\nn: 1\no: 1\np: 1\nq: 1\nr: 1\nc: 2\n",
       "error: line 19, column 1: duplicate key \"c\""},
      // A mapping's keys are its own: a mapping inside it, or one before it at its depth, may
      // hold the same ones, and its own still may not come twice after them, however many.
      {"a: 1\nb:\n  a: 2\n  b: 3\nc:\n  a: 4\nd: 5\n", "a=1;b.a=2;b.b=3;c.a=4;d=5"},
      {"a: 1\nb:\n  x: 2\na: 3\n", "error: line 4, column 1: duplicate key \"a\""},
      {"l:\n- a: 1\n- a: 2\n  b: 3\n", "l=[{a=1},{a=2;b=3}]"},
      {keys("", 17) + "z:\n" + keys("  ", 20) + "k3: 2\n",
       "error: line 39, column 1: duplicate key \"k3\""},
      {keys("", 17) + "z:\n  k0: 2\n  z: 3\ny: 4\n", outerTree + "y=4;z.k0=2;z.z=3"},
      {"z:\n" + keys("  ", 17) + "  k16: 2\n", "error: line 19, column 3: duplicate key \"k16\""},
      // Past the few keys searched in turn, each kind of key is still told from the others: a
      // key removed by its null, one with capitals, one of another type, one quoted.
      {keys("", 17) + "x: ~\nx: 1\n", "error: line 19, column 1: duplicate key \"x\""},
      {keys("", 17) + "X: 1\nx: 2\n", outerTree + "x=2"},
      {keys("", 17) + "K3: 2\nk3: 3\n", "error: line 19, column 1: duplicate key \"k3\""},
      {keys("", 17) + "1: a\n0x1: b\n", "error: line 19, column 1: duplicate key \"0x1\""},
      {keys("", 17) + "'1': a\n1: b\n", "1=b;" + outerTree.substr(0, outerTree.size() - 1)},
      {keys("", 17) + "\"k3\": 2\n", "error: line 18, column 1: duplicate key \"k3\""},
      {keys("", 17) + "? k3\n: 2\n", "error: line 18, column 3: duplicate key \"k3\""},
      // So are they in a small mapping once a key the tree does not hold by its name comes,
      // and in one that grows large after it.
      {"a: 1\nx: ~\nx: 1\n", "error: line 3, column 1: duplicate key \"x\""},
      {"a: 1\nb: ~\nc: 1\nb: 2\n", "error: line 4, column 1: duplicate key \"b\""},
      {"a: 1\nX: 1\nx: 2\n", "a=1;x=2"},
      {"a: 1\nK: 2\nk: 3\na: 4\n", "error: line 4, column 1: duplicate key \"a\""},
      {"k: 1\n1: a\n0x1: b\n", "error: line 3, column 1: duplicate key \"0x1\""},
      {"k: 1\n'1': a\n1: b\n", "1=b;k=1"},
      {"X: 1\n" + keys("", 17) + "k3: 2\n", "error: line 19, column 1: duplicate key \"k3\""},
      {"a: ~\n" + keys("", 17) + "a: 2\n", "error: line 19, column 1: duplicate key \"a\""},
      // Every document of the stream is held to unique keys.
      {"loglevel: warn\n---\na: 1\na: 2\n", "error: line 4, column 1: duplicate key \"a\""},
      {"loglevel: warn\n---\n[a, {b: 1, b: 2}]\n", "error: line 3, column 12: duplicate key \"b\""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(treeText(settings::readYaml(r.input)), r.expected) << r.input.substr(0, 60);
  }
}

// Aliases of an anchored key are values like any other: they count toward the value limit.
TEST(YamlReader, AliasesOfKeysAreCounted) {
  // The top level is free; "v" and the list are two values, each alias one more.
  const auto text = [](size_t aliases) {
    return "&a k: v\nl: [" + repeat("*a, ", aliases - 1) + "*a]\n";
  };
  EXPECT_TRUE(settings::readYaml(text(settings::kMaxNodes - 2)).ok());
  EXPECT_NE(
      treeText(settings::readYaml(text(settings::kMaxNodes - 1))).find("more than 262144 values"),
      std::string::npos);
}

}  // namespace

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string withBom(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kBom) + std::string(after);
}

// A byte order mark is no content and takes no column: it may stand at the start of the stream,
// at the start of any line of comments before a document, and in front of a later document,
// whatever ends the lines; inside a document it is refused.
TEST(YamlReader, ByteOrderMarks) {
  struct Row {
    std::string input;
    std::string expected;
  };
  const Row cases[] = {
      {withBom("", "loglevel: warn\nlogfile: mine\n"), "logfile=mine;loglevel=warn"},
      {withBom("", "loglevel: warn\r\nlogfile: mine\r\n"), "logfile=mine;loglevel=warn"},
      {withBom("", "loglevel: warn\rlogfile: mine\r"), "logfile=mine;loglevel=warn"},
      {withBom("", "# settings\nloglevel: warn\n"), "loglevel=warn"},
      {withBom("", "#settings\rloglevel: warn\r"), "loglevel=warn"},
      {withBom("", "---\nloglevel: warn\n"), "loglevel=warn"},
      {withBom("", "%YAML 1.2\r\n---\r\nloglevel: warn\r\n"), "loglevel=warn"},
      {withBom("", "x:\n loglevel: warn\n"), "x.loglevel=warn"},
      {withBom("", "loglevel: warn # c\n"), "loglevel=warn"},
      {withBom("# yaml-language-server: $schema=x\n", "loglevel: warn\n"), "loglevel=warn"},
      {withBom("# c\r\n", "# d\r\nloglevel: warn\r\n"), "loglevel=warn"},
      {withBom("\n", "\n") + std::string(kBom) + "loglevel: warn\n", "loglevel=warn"},
      // In front of a later document, after its "..." or before its "---".
      {withBom("loglevel: warn\n...\n", "---\nlogfile: x\n"), "loglevel=warn"},
      {withBom("loglevel: warn\r...\r", "logfile: x\r"), "loglevel=warn"},
      {withBom("loglevel:\n", "---\nlogfile: x\n"), ""},
      {withBom("loglevel: warn\r\n", "---\r\nlogfile: x\r\n"), "loglevel=warn"},
      {withBom("loglevel: warn\n", "# c\n" + std::string(kBom) + "\n---\n"), "loglevel=warn"},
      {withBom("loglevel: warn\n", "...\n"), "loglevel=warn"},
      {withBom("loglevel: warn\n", ""), "loglevel=warn"},
      {withBom("motd: |\n  hi\n", "---\nx: 1\n"), "motd=hi\\n"},
      // The later document is read too, and held to the same rules.
      {withBom("a: 1\n", "---\nb: 1\nb: 2\n"), "error: line 4, column 1: duplicate key \"b\""},
      // Inside a document, or not at the start of a line, it is refused.
      {withBom("a: 1\n", "b: 2\n"), "error: line 2, column 1: a byte order mark inside a document"},
      {withBom("a: 1\n", "# c\nb: 2\n"),
       "error: line 2, column 1: a byte order mark inside a document"},
      {withBom("a: [1,\n", "2]\n"), "error: line 2, column 1: a byte order mark inside a document"},
      {withBom("a: 1\n ", "\n"), "error: line 2, column 2: byte order mark inside the text"},
      {withBom("", std::string(kBom) + "a: 1\n"),
       "error: line 1, column 1: byte order mark inside the text"},
      {withBom("a: x", "\n"), "error: line 1, column 5: byte order mark inside the text"},
      // In quotes it is text like any other character.
      {withBom("a: \"x", "\"\n"), "a=x\\xef\\xbb\\xbf"},
  };
  for (const Row& c : cases) {
    EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected)
        << settings_test::escapeText(c.input);
  }
}

// A null key, however it is written, is named "" (as the empty text is): one rule for block and
// flow mappings, explicit keys and aliases. Two nulls are one key; a null and "" are two keys
// of one name, and the later wins.
TEST(YamlReader, NullKeys) {
  const Case cases[] = {
      {": x\n", "\"\"=x"},
      {"~: x\n", "\"\"=x"},
      {"null: x\nloglevel: warn\n", "\"\"=x;loglevel=warn"},
      {"NULL: x\n", "\"\"=x"},
      {"\"\": x\n", "\"\"=x"},
      {"'': x\n", "\"\"=x"},
      {"!!null : x\n", "\"\"=x"},
      {"? \n: x\n", "\"\"=x"},
      {"{: x}\n", "\"\"=x"},
      {"a: {~: x, b: y}\n", "a.\"\"=x;a.b=y"},
      {"a: [: x]\n", "a=[{\"\"=x}]"},
      {"n: &n ~\nb: {*n : c}\n", "b.\"\"=c"},
      {"~: a\n\"\": b\n", "\"\"=b"},
      {"\"\": a\n~: b\n", "\"\"=b"},
      {"~: a\nnull: b\n", "error: line 2, column 1: duplicate key \"\""},
      {": a\n~: b\n", "error: line 2, column 1: duplicate key \"\""},
      {"~:\n", ""},  // a null value leaves it unset, as any key
      // A tag names the key, not a mapping around it.
      {"!!str loglevel: warn\n", "loglevel=warn"},
      {"!!str : warn\n", "\"\"=warn"},
      // An empty key tagged as a type it can not be is the empty text, as an untagged one is.
      {"!!bool : x\n", "\"\"=x"},
      {"!!int : x\n", "\"\"=x"},
      {"!!int : x\n!!str : y\n", "error: line 2, column 1: duplicate key \"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected) << c.input;
  }
}

// Rows a change of one rule would make fail: the key bounds, the core schema's numbers, the
// ends of block scalars, escapes and tags.
TEST(YamlReader, Rules) {
  const std::string e513 = repeat("\xc3\xa9", 513);
  const std::string e513Text = repeat("\\xc3\\xa9", 513);
  struct Row {
    std::string input;
    std::string expected;
  };
  const Row cases[] = {
      // An implicit key is at most 1024 characters, not bytes, with its white space; a flow
      // mapping's key has no such bound, a pair in a flow sequence has.
      {e513 + ": v\n", e513Text + "=v"},
      {repeat("k", 1024) + ": v\n", repeat("k", 1024) + "=v"},
      {repeat("k", 1023) + " : v\n", repeat("k", 1023) + "=v"},
      {"a: 1\n" + repeat("k", 1025) + ": v\n",
       "error: line 2, column 1: could not find the ':' of a key"},
      {"a: 1\n" + repeat("k", 1024) + " : v\n",
       "error: line 2, column 1: could not find the ':' of a key"},
      {"a: 1\n" + repeat("\xc3\xa9", 1025) + ": v\n",
       "error: line 2, column 1: could not find the ':' of a key"},
      // A plain scalar that is one word ends at its key's ':' or with its line when the next
      // line is indented less; a next line that is empty, more indented, a comment or behind a
      // tab takes the scalar's longer reading, with the same result.
      {"a: b\n c\n", "a=b c"},
      {"a: b\nc: d\n", "a=b;c=d"},
      {"a: b\n\n  c\n", "a=b\\nc"},
      {"a: b\n\tc: d\n", "error: line 2, column 2: tab in indentation"},
      {"a: b #c\n", "a=b"},
      {"a: b\n  \n", "a=b"},
      {"a: b\n   ", "a=b"},
      {"a:b: c\n", "a:b=c"},
      {"a: b:c\n", "a=b:c"},
      {"m:\n  k: v\n x: y\n", "error: line 3, column 2: expected a key of the block mapping"},
      {"m:\n  k: v\n  j: w\nn: x\n", "m.j=w;m.k=v;n=x"},
      {"a:\n  - b\n  - c\nd: e", "a=[b,c];d=e"},
      {"a: \xc3\xa9\nb: c\n", "a=\\xc3\\xa9;b=c"},
      {"a: b\n\xef\xbb\xbf---\nc: d\n", "a=b"},
      {"a: b\n  #c\nd: e\n", "a=b;d=e"},
      {"a: b\n c: d\n", "error: line 2, column 3: a mapping value is not allowed here"},
      {"a:   b   \nc: d\n", "a=b;c=d"},
      // A key's ':' may stand after white space; a key on two lines is no implicit key.
      {"'k'   : v\n", "k=v"},
      {"k\t: v\n", "k=v"},
      {"&x k : v\nm: *x\n", "k=v;m=k"},
      {"\"k\" :v\n", "error: line 1, column 1: the top level must be a mapping"},
      {"\"a\n  b\": v\n", "error: line 1, column 1: the top level must be a mapping"},
      {"m:\n  \"a\n  b\": v\n", "error: line 3, column 5: a mapping value is not allowed here"},
      {"a: {" + repeat("k", 1100) + ": v}\n", "a." + repeat("k", 1100) + "=v"},
      {"a: {" + repeat("k", 600) + "\n  " + repeat("k", 600) + ": v}\n",
       "a." + repeat("k", 600) + " " + repeat("k", 600) + "=v"},
      {"a: [" + repeat("k", 1100) + ": v]\n", "error: line 1, column 1105: expected ',' or ']'"},
      // A flow mapping's key that is a collection holds back the tokens after it until its
      // ':' comes: a few thousand at most, which no settings file comes near.
      {"a: {[x, y]: v, b: c}\n", "a.b=c"},
      {"a: {[" + repeat("x, ", 2000) + "x]: v, b: c}\n", "a.b=c"},
      {"a: {[" + repeat("x, ", 2100) + "x]: v}\n",
       "error: line 1, column 5: a flow mapping's key of more than 4096 tokens"},
      {"a: [" + repeat("k", 1020) + ": v]\n", "a=[{" + repeat("k", 1020) + "=v}]"},
      // Numbers beyond a double's range are as large or as small as a double makes them.
      {"1e400: a\n0.0: b\n", "\"0.0\"=b;1e400=a"},
      {"1e400: a\n-1e400: b\n", "-1e400=b;1e400=a"},
      {"1e400: a\n.inf: b\n", "error: line 2, column 1: duplicate key \".inf\""},
      {"-1e400: a\n-.Inf: b\n", "error: line 2, column 1: duplicate key \"-.Inf\""},
      {"1e-400: a\n0.0: b\n", "error: line 2, column 1: duplicate key \"0.0\""},
      {"0.0001e400: a\n.inf: b\n", "error: line 2, column 1: duplicate key \".inf\""},
      {"10000e-400: a\n0.0: b\n", "error: line 2, column 1: duplicate key \"0.0\""},
      {"1e99999999999999999999: a\n.inf: b\n", "error: line 2, column 1: duplicate key \".inf\""},
      {"0xF: a\n15: b\n", "error: line 2, column 1: duplicate key \"15\""},
      {"0o17: a\n+15: b\n", "error: line 2, column 1: duplicate key \"+15\""},
      // A keep-chomped scalar's last line of spaces, which the end of the text closes, counts
      // as a line as any other (the YAML test suite's reading, JEF9).
      {"a: >+\n ", "a=\\n"},
      {"a: |+\n\n ", "a=\\n\\n"},
      {"a: |+\n  x\n ", "a=x\\n\\n"},
      // A line of white space is a comment line: after a block scalar it ends the scalar when
      // only comment lines follow to the end of the document; before more content a tab there
      // indents.
      {"motd: |\n  hi\n\t\n", "motd=hi\\n"},
      {"motd: >\n\t# c\n", "motd="},
      {"motd: |\n  hi\n \t \n\n# c\n", "motd=hi\\n"},
      {"motd: |\n  hi\n\t\n---\nx: 1\n", "motd=hi\\n"},
      {"motd: |\n  hi\n\t\nb: 1\n", "error: line 3, column 1: tab in indentation"},
      {"motd: |\n\t\nb: 1\n", "error: line 2, column 1: tab in indentation"},
      // The empty lines before a block scalar's first text may not be deeper than it.
      {"a: |\n    \n  x\n",
       "error: line 2, column 1: an empty line of a block scalar is indented more than its text"},
      {"a: |\n  \n  x\n", "a=\\nx\\n"},
      // A white-space line between entries is a comment line, wherever it stands.
      {":\n\t\na:", ""},
      {":\n\t", ""},
      {":\r\t", ""},
      {"&3\n\t", ""},
      {"a:\n\t\nb: 1\n", "b=1"},
      // A block scalar on a line of its own is indented deeper than the mapping it is a value of.
      {":\n>", "error: line 2, column 1: a block scalar is indented too little"},
      {"a:\r|\r", "error: line 2, column 1: a block scalar is indented too little"},
      {"a:\n |\n  x\n", "a=x\\n"},
      // An explicit key's value may be a compact collection on its line; an implicit or empty
      // key's may not.
      {"? x\n: a: b\n", "x.a=b"},
      {"? x\n: - b\n", "x=[b]"},
      {"? x\n: :\n", "x={}"},
      {"a:\n  ? x\n  : b: c\n", "a.x.b=c"},
      {": :\n", "error: line 1, column 3: a mapping value is not allowed here"},
      {": - b\n", "error: line 1, column 3: a block sequence entry is not allowed here"},
      {"? x\ny: 1\n: :\n", "error: line 3, column 3: a mapping value is not allowed here"},
      // Escapes that name no character.
      {"a: \"\\ud800\"\n", "error: line 1, column 5: an escape of no Unicode character"},
      {"a: \"x\\U00110000\"\n", "error: line 1, column 6: an escape of no Unicode character"},
      {"a: \"\\U0010FFFF\\uD7FF\"\n", "a=\\xf4\\x8f\\xbf\\xbf\\xed\\x9f\\xbf"},
      // Tags: a verbatim one and a named handle keep every character.
      {"a: !<tag:example.com,2019:x> 1\nb: !<tag:example.com,2019:x> 1\n", "a=1;b=1"},
      {"!<tag:example.com,2019:x> 1: a\n!<tag:example.com,2019:x> 1: b\n",
       "error: line 2, column 27: duplicate key \"1\""},
      {"!<tag:example.com,2019:x> 1: a\n!<tag:example.com,2018:x> 1: b\n", "1=b"},
      {"%TAG !e9! tag:example.com,2019:\n---\n!e9!x 1: a\n!<tag:example.com,2019:x> 1: b\n",
       "error: line 4, column 27: duplicate key \"1\""},
      // Properties are followed by white space, or in flow by the end of an empty node.
      {"a: &x[1]\n", "error: line 1, column 6: an anchor must be followed by white space"},
      {"a: [!{b: c}]\n", "error: line 1, column 6: a tag must be followed by white space"},
      {"a: [&x, !y]\n", "a=[,]"},
      {"a: {&x : 1, b: !y }\n", "a.\"\"=1;a.b="},
      // Nested collections are copied by an alias too.
      {"a: &x [[], []]\nb: *x\n", "a=[[],[]];b=[[],[]]"},
      // After the top-level node, only the end of the document may come.
      {"a: 1\n--- [a]\nb\n", "error: line 3, column 1: expected the end of the document"},
      {"a: 1\n--- 'a'\n'b'\n", "error: line 3, column 1: expected the end of the document"},
      {"a: 1\n--- &x\n*x\n", "error: line 3, column 1: expected the end of the document"},
  };
  for (const Row& c : cases) {
    EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected) << c.input.substr(0, 80);
  }
}

// An alias pays for every node it copies, the nested collections of an anchor included.
TEST(YamlReader, AliasBoundCountsNestedCollections) {
  const std::string anchor = "a: &x [" + repeat("[], ", 29) + "[]]\n";
  const auto aliases = [](size_t n) { return "b: [" + repeat("*x, ", n - 1) + "*x]\n"; };
  EXPECT_EQ(treeText(settings::readYaml(anchor + aliases(10))).rfind("error", 0),
            std::string::npos);
  EXPECT_EQ(treeText(settings::readYaml(anchor + aliases(200))),
            "error: line 2, column 533: aliases copy more than 10 times what the document holds");
}

// The value limit is the file's: values in later documents count as the first one's do.
TEST(YamlReader, ValueLimitCountsEveryDocument) {
  // A list of n items is n + 1 values.
  const auto list = [](std::string_view key, size_t items) {
    return std::string(key) + ": [" + repeat("x, ", items - 1) + "x]\n";
  };
  const size_t half = settings::kMaxNodes / 2 - 1;
  EXPECT_EQ(treeText(settings::readYaml(list("a", half) + "---\n" + list("b", half))).substr(0, 6),
            "a=[x,x");
  EXPECT_NE(treeText(settings::readYaml(list("a", half) + "---\n" + list("b", half + 1)))
                .find("more than 262144 values"),
            std::string::npos);
  EXPECT_NE(treeText(settings::readYaml(list("a", 10) + repeat("---\n" + list("b", half / 8), 17)))
                .find("more than 262144 values"),
            std::string::npos);
}

// Directives and tags cost the same however many handles a document names: eight times the
// handles take about eight times as long, far from the sixty-four times of a quadratic search.
TEST(YamlReader, TagHandlesAreLinear) {
  const auto document = [](size_t handles) {
    std::string text;
    for (size_t i = 0; i < handles; ++i) {
      text += "%TAG !h" + std::to_string(i) + "! tag:example.com,2019:" + std::to_string(i) + "/\n";
    }
    text += "---\n";
    for (size_t i = 0; i < handles; ++i) {
      text += "k" + std::to_string(i) + ": !h" + std::to_string(i) + "!x v\n";
    }
    return text;
  };
  const auto seconds = [](const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(settings::readYaml(text).ok());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const std::string small = document(8000);
  const std::string large = document(64000);
  // The two sizes take turns, so that a machine busy with other work slows both alike, and the
  // fastest of each counts.
  double bestSmall = 1e9, bestLarge = 1e9;
  for (int round = 0; round < 5; ++round) {
    bestSmall = std::min(bestSmall, seconds(small));
    bestLarge = std::min(bestLarge, seconds(large));
  }
  const double ratio = bestLarge / std::max(bestSmall, 1e-6);
  EXPECT_LT(ratio, 24) << "8x the handles took " << ratio << "x as long";
}

}  // namespace

namespace {

// An anchored collection is copied for its aliases from where it lies in the tree: wherever it
// lies, as its list grows, and when the tree gives it up (a key, a skipped key's value, a value
// a later key of the same name replaces), an alias still copies what the anchor named.
TEST(YamlReader, AliasesCopyTheAnchoredNode) {
  const Case cases[] = {
      {"a: [&x [1], *x]\n", "a=[[1],[1]]"},
      {"a: [&x [1], 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, *x]\n",
       "a=[[1],2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,[1]]"},
      {"a: [[&x {k: v}], [0, 0, 0, 0, 0], *x]\nb: *x\n", "a=[[{k=v}],[0,0,0,0,0],{k=v}];b.k=v"},
      {"A: &x [1]\na: [2]\nb: *x\n", "a=[2];b=[1]"},
      {"A: &x {k: v}\na: ~\nb: *x\n", "b.k=v"},
      {"A: {p: &x [1], q: &y {r: *x}}\na: 0\nb: *x\nc: *y\n", "a=0;b=[1];c.r=[1]"},
      {"A: [&x [1], 2]\na: 0\nb: *x\n", "a=0;b=[1]"},
      {"? &x [1]\n: v\nb: *x\n", "b=[1]"},
      {"? [k]\n: &x {a: 1}\nb: *x\n", "b.a=1"},
      {"? [&x [1], 2]\n: v\nb: *x\n", "b=[1]"},
      {"? {k: &x [1]}\n: v\nb: *x\n", "b=[1]"},
      {"a: &o [&i [1], *i]\nb: *o\nc: *i\n", "a=[[1],[1]];b=[[1],[1]];c=[1]"},
      {"a: [&x [1], &x [2], *x]\nb: *x\n", "a=[[1],[2],[2]];b=[2]"},
      {"a: &x [1]\nb: &x {c: 2}\nc: *x\n", "a=[1];b.c=2;c.c=2"},
      {"a: &x [1]\n---\nb: *x\n", "error: line 3, column 4: unknown alias \"x\""},
      // An anchored node that a later key of another case takes the place of is unchanged
      // for the aliases after it.
      {"a: &x [1, 2]\nA: 3\nb: *x\n", "a=3;b=[1,2]"},
      {"a: &x [1, 2]\nA: [3]\nb: *x\n", "a=[3];b=[1,2]"},
      {"a: &x [1]\nA: *x\n", "a=[1]"},
      {"a: &x {k: v}\nA: *x\n", "a.k=v"},
      {"a: &x {k: v}\nA: 3\nb: *x\n", "a=3;b.k=v"},
      {"a: &x {k: v}\nA: {j: w}\nb: *x\n", "a.j=w;b.k=v"},
      {"a: &x [1]\nA: ~\nb: *x\n", "b=[1]"},
      {"a: &x s\nA: t\nb: *x\n", "a=t;b=s"},
      {"a: &x \"e\\tsc\"\nA: t\nb: *x\n", "a=t;b=e\\tsc"},
      {"a: {B: &x [1], b: 2}\nc: *x\n", "a.b=2;c=[1]"},
      {"a: &x [&y {K: 1, k: 2}]\nb: *x\nc: *y\n", "a=[{k=2}];b=[{k=2}];c.k=2"},
  };
  // The same whether the tree may point into the file's bytes or copies every text.
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected) << c.input;
    auto file = std::make_shared<const std::string>(c.input);
    EXPECT_EQ(treeText(settings::readYaml(*file, file)), c.expected) << c.input;
  }
}

// A plain word ends where its first stop stands, at whatever byte of its run: eight are looked
// at a time, so each place in a run of sixteen and each kind of stop is tried, the run at
// the start of its line and after a key.
TEST(YamlReader, PlainWordsEndWhereverTheirStopStands) {
  for (size_t n = 1; n <= 17; ++n) {
    const std::string w = repeat("w", n);
    const struct {
      std::string input;
      std::string expected;
    } cases[] = {
        {w + ": v\n", w + "=v"},
        {w + ":\n", ""},
        {w + ":x: v\n", w + ":x=v"},
        {"k: " + w + "\n", "k=" + w},
        {"k: " + w, "k=" + w},
        {"k: " + w + " x\n", "k=" + w + " x"},
        {"k: " + w + "\tx\n", "k=" + w + "\\tx"},
        {"k: " + w + "\xc3\xa9" + w + "\n", "k=" + w + "\\xc3\\xa9" + w},
        {"k: " + w + "!~" + w + "\n", "k=" + w + "!~" + w},
        {"k: " + w + "\x7f\n",
         "error: line 1, column " + std::to_string(n + 4) + ": control character in YAML text"},
        {"k: " + w + "\x01\n",
         "error: line 1, column " + std::to_string(n + 4) + ": control character in YAML text"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected) << n << ": " << c.input;
    }
  }
}

// Whatever follows a key's ':' on its line is read as the next token would read it on its own:
// a plain value behind spaces alone, and every other beginning.
TEST(YamlReader, WhatFollowsAKeysColonOnItsLine) {
  const Case cases[] = {
      {"a:  b\nc: d", "a=b;c=d"},
      {"a: b # c\nd: e", "a=b;d=e"},
      {"a: b\t# c\n", "a=b"},
      {"a: #c\nb: d", "b=d"},
      {"a: \t b\n", "a=b"},
      {"a: 'q'\n\"b\": \"r\"\n", "a=q;b=r"},
      {"\"a\": b\n'c': d e\n", "a=b;c=d e"},
      {"a: -x\nb: :x\nc: ?x\n", "a=-x;b=:x;c=?x"},
      {"a: b\n  c\nd: e\n", "a=b c;d=e"},
      {"a: b c\n\n  d\n", "a=b c\\nd"},
      {"a: |\n  t\n", "a=t\\n"},
      {"a: [b]\nc: {d: e}\n", "a=[b];c.d=e"},
      {"a: &x b\nc: *x\n", "a=b;c=b"},
      {"a: ~\nb: x", "b=x"},
      {"a: b\n  c: d\n", "error: line 2, column 4: a mapping value is not allowed here"},
      {"a: - x\n", "error: line 1, column 4: a block sequence entry is not allowed here"},
      {"a: b\n- c\n", "error: line 2, column 1: expected a key of the block mapping"},
      {"a: b\nc\n", "error: line 2, column 1: could not find the ':' of a key"},
      {"a: %x\n", "error: line 1, column 4: unexpected character '%'"},
      {"a: b\x01\n", "error: line 1, column 5: control character in YAML text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readYaml(c.input)), c.expected) << c.input;
  }
}

// A key with a capital anywhere in it is a key of its own, which lowered takes the place of the
// same word in lower case; the bytes beside the capitals' range are no capitals.
TEST(YamlReader, ACapitalAnywhereInAKeyIsSeen) {
  for (size_t n = 1; n <= 20; ++n) {
    for (size_t at = 0; at < n; ++at) {
      const std::string lower = repeat("k", n);
      for (const char capital : {'A', 'Z'}) {
        const std::string word = repeat(std::string(1, static_cast<char>(capital + 32)), n);
        std::string upper = word;
        upper[at] = capital;
        EXPECT_EQ(treeText(settings::readYaml(word + ": 1\n" + upper + ": 2\n")), word + "=2")
            << upper;
      }
      for (const char near : {'@', '[', '`', '{'}) {
        std::string other = lower;
        other[at] = near;
        EXPECT_EQ(treeText(settings::readYaml(lower + ": 1\n'" + other + "': 2\n")).find("error"),
                  std::string::npos)
            << other;
      }
      std::string accented = lower + "\xc3\x89";  // a capital outside ASCII is kept as it is
      EXPECT_EQ(treeText(settings::readYaml(accented + ": 1\n")),
                accented.substr(0, n) + "\\xc3\\x89=1");
    }
  }
}

// A line of a one-word key and a one-word value or none reads as the same line with a blank at
// its end, which the scanner reads a token at a time: in every place such a line may stand,
// before every kind of line after it, and as deep as nesting goes.
TEST(YamlReader, AOneWordLineReadsAsWithABlankAfterIt) {
  std::vector<std::string> places = {
      "",          "x:\n  ",      "- ",       "? ",     "a:\n  b: c\n", "---\n",       "- - ",
      "? a\n: ",   "a:\n\t",      "a: b\n  ", "a:\n- ", "\xef\xbb\xbf", "a: |\n  x\n", "? a: b\n",
      "a: &x\n  ", "a: !!map\n  "};
  for (const size_t depth : {30, 62, 63, 64, 65}) places.push_back("a:\n" + repeat("- ", depth));
  const std::string lines[] = {
      "k: v",        "k: v\n",      "k: v\nl: w\n", "k: v\n  x\n",   "k: v\n x: y\n",
      "k: v\n\tx\n", "k: v\n\n",    "k: v\n#c\n",   "k: .v/w\n",     "K: V\n",
      "k: v:\n",     "k: v\n- x\n", "k: v\nk: w\n", "k:   v\n",      "k: v\n...\n",
      "k: v\n---\n", "k: v\n  \n",  "k: ~\n",       "k: 1\n",        "k: v\n    l: w\n",
      "k:",          "k:\n",        "k:\n  x: y\n", "k:\n- x\n",     "k:\n  - x\n",
      "k:\nl: w\n",  "k:\n\tx\n",   "k:\n  x\n",    "k:\n#c\n  x\n", "k:\n  x: y\nl:\n",
  };
  for (const std::string& place : places) {
    for (const std::string& line : lines) {
      const size_t end = std::min(line.find('\n'), line.size());
      const std::string blank = line.substr(0, end) + " " + line.substr(end);
      EXPECT_EQ(treeText(settings::readYaml(place + line)),
                treeText(settings::readYaml(place + blank)))
          << place + line;
    }
  }
}

// A text the file spells as it is, the tree points at; one that escapes, folding, or a
// rewritten line end changed is the tree's own copy.
TEST(YamlReader, TextsPointIntoTheFileWhereUnchanged) {
  struct Shared {
    std::string_view input;
    bool inFile;
  };
  const Shared cases[] = {
      {"k: plain text\n", true},    {"k: 'single'\n", true},     {"k: \"double\"\n", true},
      {"k: |\n  one line\n", true}, {"k: [item]\n", true},       {"k: &a v\nj: 1\n", true},
      {"k: 'it''s'\n", false},      {"k: \"tab\\t\"\n", false},  {"k: plain\n  folded\n", false},
      {"k: >\n  a\n  b\n", false},  {"k: |\n  a\n  b\n", false}, {"k: plain text\r\n", false},
  };
  for (const Shared& c : cases) {
    auto file = std::make_shared<const std::string>(c.input);
    const std::string_view bytes = *file;
    auto tree = settings::readYaml(bytes, file);
    ASSERT_TRUE(tree.ok()) << c.input;
    const settings::Node* k = tree->find(tree->root(), "k");
    ASSERT_NE(k, nullptr) << c.input;
    if (k->isList()) k = &*tree->children(*k).begin();
    const std::string_view text = k->text();
    ASSERT_FALSE(text.empty()) << c.input;
    const bool inFile = text.data() >= bytes.data() && text.data() < bytes.data() + bytes.size();
    EXPECT_EQ(inFile, c.inFile) << c.input;
    const std::string expected(text);
    file.reset();
    EXPECT_EQ(k->text(), expected) << c.input;
  }
}

}  // namespace

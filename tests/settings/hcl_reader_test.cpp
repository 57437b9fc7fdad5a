/*
 * Pins down what settings::readHcl accepts, what it refuses and how much input it bears. Accepted
 * and refused texts take the same path: the result goes through treeText, which renders either the
 * tree or the error as one line, and that line is compared with the expected one. A text wrongly
 * accepted therefore fails just as visibly as one read wrongly. The later tests build large or
 * random inputs with repeat or a seeded generator and check the limits on depth and value count,
 * and that reading ends at all.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "settings/value.h"
#include "tree_text.h"

namespace {

using namespace std::string_view_literals;
using settings_test::Case;
using settings_test::repeat;
using settings_test::treeText;

// The expected text lists keys in sorted order, whatever their order in the input, joins nested
// names with dots and quotes a name that itself holds a dot, as in o."b.c"=2. Names come out in
// lower case, while numbers keep their spelling: -2.5e3 is not turned into -2500. An unset list
// item shows as nothing between its commas, so [null, 1] becomes [,1].
TEST(HclReader, Grammar) {
  // Inputs holding a NUL byte carry the sv suffix, because a plain literal turned into a string
  // view would end at the NUL and the case would test a shorter text.
  const Case cases[] = {
      {"a = 1\nb = \"x\"\nc = true\nd = -2.5e3\ne = false\n", "a=1;b=x;c=true;d=-2.5e3;e=false"},
      {"# c\n// c\n/* multi\nline */ a = 1 # t\nb = 2 // t\nc = /* in */ 3", "a=1;b=2;c=3"},
      {"l = [1, \"two\", [3], {k = 4},]\ne = []", "e=[];l=[1,two,[3],{k=4}]"},
      {"l = [\n  1, # one\n  2\n]", "l=[1,2]"},
      {"o = { a = 1, \"b.c\" = 2\n  d: 3 }\ne = {}", "e={};o.a=1;o.\"b.c\"=2;o.d=3"},
      {"server \"web\" \"eu\" {\n  port = 80\n}\nserver \"db\" {\n  port = 5432\n}\n"
       "log { level = \"warn\" }",
       "log.level=warn;server.db.port=5432;server.web.eu.port=80"},
      {"log {\n  a = 1\n}\nlog {\n  a = 3\n  b = 2\n}", "log.a=3;log.b=2"},  // blocks merge
      {"svc web {\n}\nempty {}", "empty={};svc.web={}"},
      {"s = \"a\\tb\\r\\n\\\"\\\\\\u00e9\\U0001F600\"",
       "s=a\\tb\\r\\n\"\\\\\\xc3\\xa9\\xf0\\x9f\\x98\\x80"},
      {"s = \"${var.x} $${y} %{if a}b%{endif} %%{z} ${f(\"}\", \"${g}\")}\"",
       "s=${var.x} ${y} %{if a}b%{endif} %{z} ${f(\"}\", \"${g}\")}"},
      {"h = <<EOF\n  one\\n\n two\nEOF\nn = 1", "h=  one\\\\n\\n two\\n;n=1"},
      {"h = <<-EOT\n    a\n      b\n\n    c $${x}\n    EOT\n", "h=a\\n  b\\n\\nc ${x}\\n"},
      {"h = <<E\nx\nE\n", "h=x\\n"},
      {"h = <<E\nE\nl = [<<A\nin list\nA\n]", "h=;l=[in list\\n]"},
      {"a = null\nb = [null, 1]\nc = { d = null }", "b=[,1];c={}"},  // null leaves a key unset
      {"Key-1 = 1\n_k = 2\n\xff = 3", "_k=2;key-1=1;\\xff=3"},
      {"m = - 7\nn = --7\no = -\t1.5", "m=-7;n=7;o=-1.5"},  // a unary minus
      // Inside brackets a line end is a blank, even after a minus; inside braces it is not.
      {"loglevel = \"warn\"\nx = [-\n7]", "loglevel=warn;x=[-7]"},
      {"x = { k = [- # c\n 7] }", "x.k=[-7]"},
      // HCL refuses a repeated attribute, but not repeated blocks nor an attribute and a block
      // of one name: those merge, the later in the file winning.
      {"b { x = 1 }\nb { x = 2 }", "b.x=2"},
      {"x = 1\nx {\n}", "x={}"},
      {"x {\n}\nx = 1", "x=1"},
      {"LogLevel = \"warn\"\nloglevel = \"info\"", "loglevel=info"},
      {"a = 1\nA { b = 2 }", "a.b=2"},
      // "<<-" leaves lines of only blanks as they are; every line keeps its own line end.
      {"h = <<-EOT\n    x\n      \n      y\n    EOT\n", "h=x\\n      \\n  y\\n"},
      {"h = <<-EOT\n    x\n  \n      y\n    EOT\n", "h=x\\n  \\n  y\\n"},
      {"h = <<EOT\r\nx\r\nEOT\r\n", "h=x\\r\\n"},
      {"s = \"%{\n if a }x%{ endif }\"", "s=%{\\n if a }x%{ endif }"},
      {"s = \"%{ if a }x%{ else }y%{ endif }%{for v in l}%{~ endfor ~}\"",
       "s=%{ if a }x%{ else }y%{ endif }%{for v in l}%{~ endfor ~}"},
      {"a = 1\r\nb {\r\n  c = 2\r\n}\r\n", "a=1;b.c=2"},
      {"s = \"\xff\0\""sv, "s=\\xff\\x00"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The input is printed on failure because the cases have no names; EXPECT rather than ASSERT
    // lets the rest of the table run after a mismatch.
    EXPECT_EQ(treeText(settings::readHcl(c.input)), c.expected) << c.input;
  }
}

TEST(HclReader, Errors) {
  const Case cases[] = {
      {"a = \"x", "error: line 1: unterminated string"},
      {"a = 1\nb = \"x\ny\"", "error: line 2: unterminated string"},
      {"a = \"${x\"", "error: line 1: unterminated string"},
      {"a = \"${x", "error: line 1: unterminated template"},
      {"a = <<EOF\nx\n", "error: line 1: unterminated heredoc"},
      {"a = <<EOF x\nEOF", "error: line 1: expected a line end after the heredoc marker"},
      {"b {\n  a = 1\n", "error: line 1: unterminated block"},
      {"a = [1,\n 2", "error: line 1: unterminated list"},
      {"a = {x = 1", "error: line 1: unterminated object"},
      {"a = 1\n/* x", "error: line 2: unterminated comment"},
      {"logfile = \"a\"\nb /* x", "error: line 2: unterminated comment"},
      {"logfile = \"a\"\nb = /* x", "error: line 2: unterminated comment"},
      {"a = \"${\"\n\"}\"", "error: line 1: unterminated string"},  // a string in a template too
      {"a = 1\na = 2", "error: line 2: \"a\" is defined twice"},
      // Past the first few names of a body, and back among them.
      {"a=1\nb=1\nc=1\nd=1\ne=1\nf=1\ng=1\nh=1\ni=1\nj=1\nj=2",
       "error: line 11: \"j\" is defined twice"},
      {"a=1\nb=1\nc=1\nd=1\ne=1\nf=1\ng=1\nh=1\ni=1\nj=1\nb=2",
       "error: line 11: \"b\" is defined twice"},
      {"h = <<E\nx\nE", "error: line 1: unterminated heredoc"},
      {"b { x = 1\n}",
       "error: line 1: a block with an attribute on its first line must be closed on that line"},
      {"b {\nx = 1 }", "error: line 2: a block's closing brace must be on a line of its own"},
      {"b { x = 1, y = 2 }", "error: line 1: a block on one line holds at most one attribute"},
      {"b { c {} }", "error: line 1: a block on one line cannot hold a block"},
      {"b \"x${y}\" {}", "error: line 1: a block label cannot hold a template"},
      {"a = \"%{ iff x }\"", "error: line 1: \"iff\" is not a template directive"},
      {"a = \"%{ if x }y\"", "error: line 1: template directive without its end"},
      {"a = \"%{ endif }\"", "error: line 1: \"endif\" without its opening directive"},
      {"a = \"%{ if x }%{ endfor }\"", "error: line 1: \"endfor\" without its opening directive"},
      {"a = - x", "error: line 1: expected a number after '-'"},
      {"loglevel = -\n7", "error: line 1: expected a number after '-'"},
      {"x = { k = -\n7 }", "error: line 1: expected a number after '-'"},
      {"x = [{ k = -\n7 }]", "error: line 1: expected a number after '-'"},
      {"x = { k =", "error: line 1: expected a value"},  // a file that ends inside an object
      {"x = {", "error: line 1: unterminated object"},
      {"x = { k = 1,", "error: line 1: unterminated object"},
      {"a = var.x", "error: line 1: \"var\" is not a literal value"},
      {"a = 1 b = 2", "error: line 1: expected a line end"},
      {"a = \"\\q\"", "error: line 1: invalid escape sequence"},
      {"a = \"\\u12\"", "error: line 1: malformed \\u escape"},
      {"a = \"\\uD800\"", "error: line 1: escape is not a character"},
      {"}", "error: line 1: unexpected '}'"},
      {"a = [1 2]", "error: line 1: expected ',' or ']'"},
      {"a = { b = 1 c = 2 }", "error: line 1: expected ',', a line end or '}'"},
      {"a =\n1", "error: line 1: expected a value"},
      {"a = 1x", "error: line 1: malformed number"},
      {"a = 1.", "error: line 1: malformed number"},
      {"a", "error: line 1: expected '=' or '{' after \"a\""},
      {"a = (1)", "error: line 1: unexpected character in a value"},
      {"\0 = 1"sv, "error: line 1: expected an attribute or block name"},
      {"a = \0"sv, "error: line 1: unexpected character in a value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readHcl(c.input)), c.expected) << c.input;
  }
}

TEST(HclReader, NestingIsBounded) {
  const int max = settings::kMaxDepth;
  // The messages spell out 64 while the inputs are built from kMaxDepth, so a change of that
  // constant needs these strings changed with it.
  const std::string tooDeep = "error: line 1: nesting deeper than 64 levels";
  EXPECT_TRUE(settings::readHcl("a = " + repeat("[", max) + repeat("]", max)).ok());
  EXPECT_EQ(treeText(settings::readHcl("a = " + repeat("[", max + 1) + repeat("]", max + 1))),
            tooDeep);
  // None of these objects is closed, yet the depth error is expected: it has to be raised on the
  // way in, before the end of the text can be noticed.
  EXPECT_EQ(treeText(settings::readHcl("a = " + repeat("{b = ", max + 1))), tooDeep);
  EXPECT_TRUE(settings::readHcl(repeat("a {\n", max) + repeat("}\n", max)).ok());
  EXPECT_EQ(treeText(settings::readHcl(repeat("a {\n", max + 1) + repeat("}\n", max + 1))),
            "error: line 65: nesting deeper than 64 levels");
  // Labels count as levels too, as each becomes a nested name in the tree. The block type and 63
  // labels make 64 levels; one label more makes 65.
  EXPECT_TRUE(settings::readHcl(repeat(" x", max - 1, "a") + " {}").ok());
  EXPECT_EQ(treeText(settings::readHcl(repeat(" x", max, "a") + " {}")), tooDeep);
  // Every string here opens a template that opens another string. Template text is kept as it
  // stands and adds no levels to the tree, so this nesting has a limit and a message of its own.
  EXPECT_EQ(treeText(settings::readHcl("a = \"" + repeat("${\"", 100000))),
            "error: line 1: templates nest deeper than 64 levels");
  EXPECT_EQ(treeText(settings::readHcl("a = " + repeat("[", 1 << 20))),
            "error: line 1: nesting deeper than 64 levels");
}

// No clock is read here. A scan that went back over its input would take on the order of 2^40
// steps for a million pieces, and would show as a test that does not finish in reasonable time.
TEST(HclReader, HugeInputsTakeLinearTime) {
  const int count = 1 << 20;
  EXPECT_EQ(treeText(settings::readHcl("a = \"" + std::string(4u << 20, 'x'))),
            "error: line 1: unterminated string");
  // Each of the million lines has to be compared with the marker, and none matches.
  EXPECT_EQ(treeText(settings::readHcl("a = <<EOF\n" + repeat("line\n", count))),
            "error: line 1: unterminated heredoc");
  EXPECT_EQ(treeText(settings::readHcl("/*" + repeat("/*", count))),
            "error: line 1: expected an attribute or block name");  // "/*/" closes at once
  // The blank keeps a star from ever being followed by a slash, so this comment runs to the end of
  // the text.
  EXPECT_EQ(treeText(settings::readHcl("/*" + repeat(" /*", count))),
            "error: line 1: unterminated comment");
  // Braces inside a template are not held to the 64 levels: a million open ones still end in the
  // unterminated error, not in the depth error.
  EXPECT_EQ(treeText(settings::readHcl("a = \"${" + repeat("{", count))),
            "error: line 1: unterminated template");
  EXPECT_EQ(treeText(settings::readHcl("a = [" + repeat("1,", count) + "]")),
            "error: line 1: more than 262144 values");
  // The list counts as a value itself, so with kMaxNodes - 1 items the total is exactly the limit
  // of 262144 and passes. The comma after the last item adds no value.
  EXPECT_TRUE(settings::readHcl("a = [" + repeat("1,", settings::kMaxNodes - 1) + "]").ok());
  // The closing marker stands at the start of its line, yet two blanks are taken off every text
  // line: the indentation to remove is measured on the text, not on the marker.
  auto flush = settings::readHcl("a = <<-E\n" + repeat("  x\n", count) + "E\n");
  // ASSERT, because the next line dereferences the result, which holds a tree only if the read
  // succeeded.
  ASSERT_TRUE(flush.ok());
  EXPECT_EQ(flush->textAt({"a"}), repeat("x\n", count));
}

// Only survival is tested, so the result is dropped. Gluing tokens together instead of drawing
// single random bytes gets the inputs past the first character and into strings, templates,
// heredocs and nested lists.
TEST(HclReader, ArbitraryBytesNeverCrash) {
  const std::string_view pieces[] = {"a", " = ", "=", "\"",   "\\",   "${",   "}",  "{",
                                     "[", "]",   ",", "\n",   "#",    "/*",   "*/", "<<E\n",
                                     "E", "-",   "1", "\0"sv, "\xff", "null", ":"};
  // The fixed seed makes every run read the same 5000 inputs, so a crash can be repeated. The
  // generator's sequence is set by the C++ standard, and taking the remainder avoids the library's
  // distributions, whose results may differ between platforms.
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    std::string input;
    // Gives 0 to 59 pieces, so the empty input is among the possible ones.
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) input += pieces[random() % std::size(pieces)];
    (void)settings::readHcl(input);
  }
}

}  // namespace

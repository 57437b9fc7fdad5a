#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "settings/value.h"
#include "tree_text.h"

namespace {

using namespace std::string_view_literals;
using settings_test::Case;
using settings_test::repeat;
using settings_test::treeText;

// `count` top-level keys, each with a value.
std::string padding(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "pad" + std::to_string(i) + " = 1\n";
  return text;
}

// Files and the tree each gives.
const Case kGrammar[] = {
    {"loglevel = \"warn\"", "loglevel=warn"},
    {"LogLevel = \"warn\"\n", "loglevel=warn"},
    {"a = 1\nb = 0xff\nc = 1.5\nd = true\ne = 1e3\nf = -inf\ng = 1_000\nh = 100.0",
     "a=1;b=255;c=1.5;d=true;e=1000;f=-inf;g=1000;h=100"},
    {"d = 1979-05-27\nt = 07:32:00.5\nz = 1979-05-27T07:32:00Z\n"
     "o = 1979-05-27T00:32:00-07:00\nl = 1979-05-27 07:32:00",
     "d=1979-05-27;l=1979-05-27T07:32:00;o=1979-05-27T00:32:00-07:00;t=07:32:00.5;"
     "z=1979-05-27T07:32:00Z"},
    {"[Server]\nhost = \"x\"\n[server.TLS]\non = true", "server.host=x;server.tls.on=true"},
    {"a.B.c = 1\na.b.d = 2", "a.b.c=1;a.b.d=2"},
    {"\"quoted key\" = 1\n'lit.eral' = 2\n\"\" = 3", "\"\"=3;\"lit.eral\"=2;quoted key=1"},
    {"s = 'C:\\dir'\nb = \"tab\\there \\u00e9\"", "b=tab\\there \\xc3\\xa9;s=C:\\\\dir"},
    {"m = \"\"\"\nline1\nline2\"\"\"\nq = \"\"\"a\"\"\"\"\"\nr = '''x''y'''",
     "m=line1\\nline2;q=a\"\";r=x''y"},
    {"arr = [1, \"two\", [3], {x = 4}]", "arr=[1,two,[3],{x=4}]"},
    {"[[t]]\nx = 1\n[[t]]\nx = 2", "t=[{x=1},{x=2}]"},
    {"A = \"x\"\na = \"y\"", "a=y"},  // keys that differ in case: the later line wins
    {"a = \"y\"\nA = \"x\"", "a=x"},
    {"[t]\n# only a comment", "t={}"},
    {"a = \"\xc3\xa9\" # caf\xc3\xa9\n\"\xc3\xa9\" = '\xc3\xa9'\nm = \"\"\"\\\n  x\"\"\"",
     "a=\\xc3\\xa9;m=x;\\xc3\\xa9=\\xc3\\xa9"},
    // Non-ASCII text in each kind of string, beside escapes and quotes.
    {"s = \"\"\"a \\\n  \xc3\xa9lan\"\"\"", "s=a \\xc3\\xa9lan"},
    {"s = '''\xc3\xa9 \\ \" '' '''''", "s=\\xc3\\xa9 \\\\ \" '' ''"},
    {"s = '\xc3\xa9\\'", "s=\\xc3\\xa9\\\\"},
    {"s = \"\xf0\x9f\x98\x80\"", "s=\\xf0\\x9f\\x98\\x80"},
    // Non-ASCII text in every place where a string may begin.
    {"[\"\xc3\xa9\".'\xc3\xa9']\nk.\"\xc3\xa9\" = [\"\xc3\xa9\",\n  # \xc3\xa9\n  '\xc3\xa9', "
     "{ \"\xc3\xa9\" = \"\xc3\xa9\", x = '''\xc3\xa9''' }]\r\n[[t]]\n'\xc3\xa9' = 1",
     "t=[{\\xc3\\xa9=1}];\\xc3\\xa9.\\xc3\\xa9.k.\\xc3\\xa9=[\\xc3\\xa9,\\xc3\\xa9,{x=\\xc3\\xa9;"
     "\\xc3\\xa9=\\xc3\\xa9}]"},
    {"", ""},
    {"d = 1979-05-27 17:32:00\nt = 1979-05-27t07:32:00.123456789123z\nu = 00:00:00.000",
     "d=1979-05-27T17:32:00;t=1979-05-27T07:32:00.123456789Z;u=00:00:00"},
    {"o = 1979-05-27T07:32:00+00:00\np = 1979-05-27T07:32:00.10-00:00\nl = 2000-02-29",
     "l=2000-02-29;o=1979-05-27T07:32:00Z;p=1979-05-27T07:32:00.1Z"},
    {"i = +0\nj = -0\nk = 0o17\nl = 0b1_01\nm = 0xDEAD_beef\nn = -9223372036854775808",
     "i=0;j=0;k=15;l=5;m=3735928559;n=-9223372036854775808"},
    {"a = -0.0\nb = +1.5e-3\nc = 1e400\nd = -1e400\ne = 1e-400\nf = -nan\ng = 6.02E+23",
     "a=-0;b=0.0015;c=inf;d=-inf;e=0;f=nan;g=6.02e+23"},
    // A line end inside a multi-line string is a line feed, in files with CRLF too.
    {"s = '''\r\na\r\nb'''\r\nt = \"\"\"c \\\r\n  d\r\n\"\"\"\r\n", "s=a\\nb;t=c d\\n"},
    // Keys as written follow TOML's rules; once lowered, the later value wins and tables merge.
    {"sectioN = \"NN\"\n[section]\nname = \"lower\"\nNAME = \"upper\"\n[Section]\nM = 1\n",
     "section.m=1;section.name=upper"},
    {"[A]\nx = 1\n[a]\nx = 2\ny = {z = 3}\n[a.Y]\nw = 4", "a.x=2;a.y.w=4;a.y.z=3"},
    {"[[T]]\nx = 1\n[[t]]\nx = 2", "t=[{x=2}]"},
    // A dotted key may add to a table that a header only named on its way.
    {"[a.b.c]\n[a]\nb.x = 1", "a.b.c={};a.b.x=1"},
    {"[fruit]\napple.color = 1\n[fruit.apple.texture]\nsmooth = true",
     "fruit.apple.color=1;fruit.apple.texture.smooth=true"},
};

TEST(TomlReader, Grammar) {
  for (const Case& c : kGrammar) {
    EXPECT_EQ(treeText(settings::readToml(c.input)), c.expected) << c.input;
  }
}

// Files that are refused, and what the error says.
const Case kErrors[] = {
    {"a = ", "line 1"},
    {"loglevel = '''warn\xc3\xa9'''\"", "line 1"},  // a stray quote after a rewritten string
    {"loglevel = '''warn\xc3\xa9'''''\"", "line 1"},
    {"loglevel = 'warn\xc3\xa9'\"", "line 1"},
    {"a = \"open", "line 1"},
    {"a = 1\na = 2", "line 2"},
    {"[a]\n[a]", "line 2"},
    {"a = 1 2", "line 1"},
    {"a.b = 1\na = 2", "line 2"},
    {"a = {b = 1,}", "line 1"},
    {"a = \"\xff\"", "line 1"},
    {"a = \"x\0\""sv, "line 1"},
    {"= 1", "line 1"},
    {"[.a]", "line 1"},
    {"[a.]\nb = 1", "line 1"},
    // Non-ASCII outside strings and comments.
    {"a = 19Ic:302\xcc\xa5h", "non-ASCII character outside a string"},
    {"a = 1 \xc3\xa9", "non-ASCII character outside a string"},
    {"\xc3\xa9 = 1", "non-ASCII character outside a string"},
    {"s = \"\"\"x\\\xc3\xa9\"\"\"", "invalid escape"},
    {"s = \"\"\"\xc3\xa9\\", "line 1"},  // a backslash that ends the file, in a string
    // A quote inside a bare value opens no string: the value is refused where it starts.
    {"a = 4162-'''\xef\xbb\xae'''", "line 1, column 5: invalid value"},
    {"a = 1.\"\xc3\xa9\"", "line 1, column 5: invalid value"},
    {"a = x\"\xc3\xa9\"", "line 1, column 5: invalid value"},
    // Where each fault is, and what TOML 1.0 refuses that a lenient reader might take.
    {"a = 1\nb = \"x\" y", "line 2, column 9: unexpected 'y'"},
    {"k = \"\xc3\xa9\xc3\xa9\" \xc3\xa9", "line 1, column 10: non-ASCII character outside"},
    {"[a]\nb.c = 1\n[a.b]", "line 3, column 1: table defined twice"},
    {"[a.b.c]\n[a]\nb.c.t = 1", "line 3, column 1: a dotted key cannot add to a table defined"},
    {"a = [1]\n[[a]]", "line 2, column 1: an array of tables cannot extend"},
    {"a = {b = 1}\n[a.c]", "line 2, column 1: a header cannot add to a value"},
    {"a = {x = 1,\n y = 2}", "line 1, column 12: unexpected end of the line"},
    {"x = 1979-02-29", "line 1, column 5: invalid date"},
    {"x = 1979-05-27T24:00:00", "invalid date"},
    {"x = 1979-05-27T07:32", "invalid date"},  // seconds are required in TOML 1.0
    {"x = 9223372036854775808", "line 1, column 5: integer out of range"},
    {"x = -9223372036854775809", "integer out of range"},
    {"x = 0x8000000000000000", "integer out of range"},
    {"x = 01", "invalid value"},
    {"x = 1__0", "invalid value"},
    {"x = _1", "invalid value"},
    {"x = 0X1", "invalid value"},
    {"x = +0x1", "invalid value"},
    {"x = 1.", "invalid value"},
    {"x = 1e", "invalid value"},
    {"x = TRUE", "invalid value"},
    {"s = \"\\e\"", "line 1, column 6: invalid escape"},  // an escape of TOML 1.1 only
    {"s = \"\\ud800\"", "escape of no Unicode scalar value"},
    {"s = \"\"\"a\"\"\"\"\"\"", "line 1"},  // six quotes at the end
    {"s = 'a\tb\x01'", "control character in a string"},
    {"a = 1 # bell \x07", "line 1, column 14: control character in a comment"},
    {"a = 1\r", "line 1, column 6: unexpected end of the line"},
    {"[[a] ]", "line 1"},
    // Faults as written before and after the first key with a capital, which changes how
    // keys as written are told apart.
    {"a = 1\na = 2\nB = 1", "line 2, column 1: key defined twice"},
    {"[a]\nx = 1\n[B]\n[a]", "line 4, column 1: table defined twice"},
    {"[a]\nB = 1\nb = 2\nB = 3", "line 4, column 1: key defined twice"},
    {"a = {b = 1}\nC = 1\na.c = 2", "line 3, column 1: a dotted key cannot add to a value"},
    {"[[t]]\n[T]\n[t]", "line 3, column 1: table defined twice"},
};

TEST(TomlReader, Errors) {
  for (const Case& c : kErrors) {
    const std::string got = treeText(settings::readToml(c.input));
    EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.input << " gave " << got;
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.input << " gave " << got;
  }
}

// A key with a capital anywhere in a file changes how the reader tells keys as written apart;
// both ways give the same tree, or refuse with the same fault. A first line with a capital key
// reads every case the second way.
TEST(TomlReader, BothWaysOfTellingKeysApartAgree) {
  const auto secondWay = [](std::string_view input) {
    auto tree = settings::readToml("Zz_first = 0\n" + std::string(input));
    if (tree.ok()) tree->remove(tree->root(), "zz_first");
    return treeText(tree);
  };
  for (const Case& c : kGrammar) {
    EXPECT_EQ(secondWay(c.input), treeText(settings::readToml(c.input))) << c.input;
  }
  // The same fault, at the same column, one line further down.
  const auto fault = [](const std::string& text) {
    const size_t column = text.find(", column ");
    return column == std::string::npos ? text : text.substr(column);
  };
  for (const Case& c : kErrors) {
    const std::string got = secondWay(c.input);
    EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.input << " gave " << got;
    EXPECT_EQ(fault(got), fault(treeText(settings::readToml(c.input)))) << c.input;
  }
}

// Given the file's owner, a text the file spells as it is kept points into the file, and the tree
// keeps the file alive; a text that was unescaped or written out anew is the tree's own.
TEST(TomlReader, TextsAsWrittenPointIntoTheFile) {
  struct ViewCase {
    std::string_view input;
    std::string_view text;  // the value of k (or of K, lowered)
    bool textInFile;
    bool keyInFile;
  };
  const ViewCase cases[] = {
      {"k = \"plain\"", "plain", true, true},
      {"k = 'C:\\dir'", "C:\\dir", true, true},
      {"k = \"\"\"\nmulti\nline\"\"\"", "multi\nline", true, true},
      {"k = \"tab\\there\"", "tab\there", false, true},
      {"k = '''a\r\nb'''", "a\nb", false, true},  // the line end is written anew
      {"k = 42", "42", true, true},
      {"k = 1_000", "1000", false, true},
      {"k = 0xff", "255", false, true},
      {"k = 1.5", "1.5", true, true},
      {"k = true", "true", true, true},
      {"k = 1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z", true, true},
      {"k = 1979-05-27 07:32:00", "1979-05-27T07:32:00", false, true},
      {"\"k\" = 'x'", "x", true, true},
      {"K = 'x'", "x", true, false},  // a lowered key is the tree's own
      {"\"\\u006b\" = 'x'", "x", true, false},
  };
  for (const ViewCase& c : cases) {
    auto owner = std::make_shared<const std::string>(c.input);
    const std::weak_ptr<const std::string> watch = owner;
    const char* begin = owner->data();
    const char* end = begin + owner->size();
    const auto inFile = [&](std::string_view s) { return s.data() >= begin && s.data() < end; };
    auto tree = settings::readToml(*owner, owner);
    owner.reset();
    ASSERT_TRUE(tree.ok()) << c.input;
    const settings::Node* k = tree->find(tree->root(), "k");
    ASSERT_NE(k, nullptr) << c.input;
    EXPECT_EQ(k->text(), c.text) << c.input;
    EXPECT_EQ(inFile(k->text()), c.textInFile) << c.input;
    EXPECT_EQ(inFile(k->key()), c.keyInFile) << c.input;
    EXPECT_FALSE(watch.expired()) << c.input;
  }
}

// Every input is read in time linear in its size; tables that meet once keys are lowered among
// them (512 spellings of one name, 500 keys each, from the last spelling to the first).
TEST(TomlReader, HugeInputsTakeLinearTime) {
  std::string spellings;
  for (int mask = 511; mask >= 0; --mask) {
    std::string name = "abcdefghi";
    for (int i = 0; i < 9; ++i) {
      if ((mask >> i & 1) != 0) name[i] = static_cast<char>(name[i] - 'a' + 'A');
    }
    spellings.append("[").append(name).append("]\n");
    for (int k = 0; k < 500; ++k) {
      spellings.append("k").append(std::to_string(k)).append(" = '").append(name).append("'\n");
    }
  }
  EXPECT_EQ(treeText(settings::readToml(spellings)).substr(0, 30),
            "abcdefghi.k0=abcdefghi;abcdefg");
  const size_t size = 4u << 20;
  const std::string huge[] = {
      repeat("x", size, "a = \""),          "a = \"\"\"" + repeat("\"\"x", size / 3),
      "a = '''" + repeat("''\n", size / 3), repeat("#", size, "# ") + "\n=",
      "a = [" + repeat("1,\n", size / 3),   repeat("1", size, "a = "),
      "a = " + repeat("1_", size / 2),      "[a." + repeat("\"b\\u0062\".", size / 8),
  };
  for (const std::string& text : huge) {
    EXPECT_FALSE(settings::readToml(text).ok()) << text.substr(0, 20);
  }
}

TEST(TomlReader, NestingIsBoundedBeforeParsing) {
  using settings::kMaxDepth;
  // Up to the limit parses; one more is refused, and so are the inputs that crash the parser.
  EXPECT_TRUE(settings::readToml(repeat("a.", kMaxDepth - 1) + "a = 1").ok());
  EXPECT_FALSE(settings::readToml(repeat("a.", kMaxDepth) + "a = 1").ok());
  EXPECT_TRUE(
      settings::readToml("a = " + repeat("[", kMaxDepth - 1) + repeat("]", kMaxDepth - 1)).ok());
  EXPECT_FALSE(settings::readToml("a = " + repeat("[", kMaxDepth) + repeat("]", kMaxDepth)).ok());
  const std::string hostile[] = {
      repeat("a.", 100000) + "a = 1",
      repeat("\"a\" . ", 100000) + "a = 1",
      std::string("[") + repeat("a.", 100000) + "a]",
      "[[" + repeat("a.", 100000) + "a]]",
      "a = " + repeat("[", 100000) + repeat("]", 100000),
      "a = " + repeat("{b = ", 100000) + "1" + repeat("}", 100000),
      std::string("[") + repeat("a.", 40) + "a]\n" + repeat("b.", 40) +
          "b = 1",  // 82 tables deep in all
  };
  for (const std::string& text : hostile) {
    EXPECT_FALSE(settings::readToml(text).ok()) << text.substr(0, 40);
  }
  // Dots and brackets inside strings and comments are no nesting.
  const std::string dots(200, '.');
  const std::string text = "a = \"" + dots + "[[\" # " + dots + "{{\nb = '''" + dots +
                           "'''\nc = \"\"\"x\"\"\"\"\"\nd.e = 1";
  EXPECT_EQ(treeText(settings::readToml(text)), "a=" + dots + "[[;b=" + dots + ";c=x\"\";d.e=1");
}

// The limit counts the values TOML defines, each once: every scalar, array and table below the
// top, the tables that headers and dotted keys make included. A file of exactly the limit is
// read, whatever its shape, and one more value is refused.
TEST(TomlReader, ValueLimitCountsWhatTomlDefines) {
  struct LimitCase {
    std::string_view unit;  // '#' stands for the unit's number
    size_t each;            // the values each unit adds
    size_t once;            // and those the first one adds besides
  };
  const LimitCase cases[] = {
      {"[s.t#]\nk = 1\n", 2, 1},  // s once, then a table and its key
      {"[x.y#.z]\n", 2, 1},
      {"a.b#.c = 1\n", 2, 1},
      {"[[t]]\nk = #\n", 2, 1},  // the array once, then an element and its key
      {"[[u.v]]\n[u.v.w#]\n", 2, 2},
      {"[a#]\nb.c = [1, {d = 2}, []]\n", 7, 0},
      {"k# = 1\n", 1, 0},
      {"[S.T#]\nK = 1\n", 2, 1},  // keys with capitals, told apart as written
  };
  const size_t limit = settings::kMaxNodes;
  for (const LimitCase& c : cases) {
    const size_t units = (limit - c.once) / c.each;
    const size_t pad = limit - c.once - units * c.each;  // top-level keys that fill up the limit
    std::string body;
    for (size_t i = 0; i < units; ++i) {
      std::string unit(c.unit);
      for (size_t at; (at = unit.find('#')) != std::string::npos;) {
        unit.replace(at, 1, std::to_string(i));
      }
      body += unit;
    }
    const std::string atLimit = padding(pad) + body;
    EXPECT_TRUE(settings::readToml(atLimit).ok()) << c.unit;
    const std::string over = treeText(settings::readToml(padding(pad + 1) + body));
    EXPECT_NE(over.find("more than 262144 values"), std::string::npos) << c.unit << ": " << over;
  }
}

}  // namespace

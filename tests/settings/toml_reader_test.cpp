#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/value.h"
#include "tree_text.h"

namespace {

using namespace std::string_view_literals;
using settings_test::Case;
using settings_test::repeat;
using settings_test::treeText;

TEST(TomlReader, Grammar) {
  const Case cases[] = {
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
      {"\xef\xbb\xbf"
       "a = \"\xc3\xa9\" # caf\xc3\xa9\n\"\xc3\xa9\" = '\xc3\xa9'\nm = \"\"\"\\\n  x\"\"\"",
       "a=\\xc3\\xa9;m=x;\\xc3\\xa9=\\xc3\\xa9"},
      // Non-ASCII text reaches the parser as escapes; literal strings become basic strings.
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readToml(c.input)), c.expected) << c.input;
  }
}

TEST(TomlReader, Errors) {
  const Case cases[] = {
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
      {"[.a]", "line 1"},  // an internal assertion of toml++ in builds without NDEBUG
      {"[a.]\nb = 1", "line 1"},
      // Non-ASCII where toml++ would ask whether it is whitespace: refused before parsing.
      {"a = 19Ic:302\xcc\xa5h", "non-ASCII character outside a string"},
      {"a = 1 \xc3\xa9", "non-ASCII character outside a string"},
      {"\xc3\xa9 = 1", "non-ASCII character outside a string"},
      {"s = \"\"\"x\\\xc3\xa9\"\"\"", "invalid escape"},
      // A quote inside a bare value opens no string: the parser looks ahead over it.
      {"a = 4162-'''\xef\xbb\xae'''", "non-ASCII character outside a string"},
      {"a = 1.\"\xc3\xa9\"", "non-ASCII character outside a string"},
      {"a = x\"\xc3\xa9\"", "non-ASCII character outside a string"},
  };
  for (const Case& c : cases) {
    const std::string got = treeText(settings::readToml(c.input));
    EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.input << " gave " << got;
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.input << " gave " << got;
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

}  // namespace

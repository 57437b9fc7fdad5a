#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "settings/value.h"
#include "tree_text.h"

namespace {

using namespace std::string_view_literals;
using settings_test::Case;
using settings_test::treeText;

TEST(DotenvReader, Grammar) {
  const Case cases[] = {
      {"A=1\nexport B=2\n  C = 3 \n\n", "a=1;b=2;c=3"},
      {"export=1\nexport\tX=2", "export=1;x=2"},
      {"# c\n  # c\nA=x # comment\nB=x#no\nC=#no\nD= # kept", "a=x;b=x#no;c=#no;d=# kept"},
      {"A='a b # \\n $X'", "a=a b # \\\\n $X"},      // single quotes are literal
      {"A='it\\'s \\\\ \\x'", "a=it's \\\\ \\\\x"},  // but for \' and \\, as python-dotenv
      {"A=\"a\\tb\\n\\r\\\"q\\\" \\\\ C:\\dir\"", "a=a\\tb\\n\\r\"q\" \\\\ C:\\\\dir"},
      {"A=\"\\a\\b\\f\\v\\'\"", "a=\\x07\\x08\\x0c\\x0b'"},
      {"A=\"x\" # c\nB='y'  ", "a=x;b=y"},
      // A value ends at its first unescaped quote; where the file has none, at the last escaped
      // one, whose backslash is then text.
      {"a='C:\\temp\\'", "a=C:\\\\temp\\\\"},
      {"a='C:\\temp\\'\nb=2", "a=C:\\\\temp\\\\;b=2"},
      {"a='x\\'\\' ", "a=x'\\\\"},
      {"a='\\'", "a=\\\\"},
      {"a='a\\\\'b'", "a=a\\\\'b"},  // "\\\\" then "'" is a backslash and an escaped quote
      {"a=\"C:\\temp\\\"", "a=C:\\temp\\\\"},
      {"A=\"x\\\"\nZ=1", "a=x\\\\;z=1"},
      {"A=\"one\ntwo\"\nB='three\r\nfour'\nC=5", "a=one\\ntwo;b=three\\nfour;c=5"},
      {"A=\nB=   \nC=\"\"", "a=;b=;c="},
      {"A=a \"b\" 'c'", "a=a \"b\" 'c'"},  // quotes inside an unquoted value stay
      {"A=${HOME}/x", "a=${HOME}/x"},
      {"a.b=1\nKey-2=2", "\"a.b\"=1;key-2=2"},  // keys stay flat
      {"A=1\nA=2", "a=2"},
      // Lowered as read: of names that differ only in case the later one wins.
      {"loglevel=warn\nLogLevel=info", "loglevel=info"},
      {"LogLevel=info\nloglevel=warn", "loglevel=warn"},
      {"A=1\r\nB=2\rC=3\r\n", "a=1;b=2;c=3"},
      {"A=\xff\0b\nB=\"\0\""sv, "a=\\xff\\x00b;b=\\x00"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readDotenv(c.input)), c.expected) << c.input;
  }
}

// A name is anything up to a blank, "=" or "#" that does not begin with a quote, or anything in
// single quotes, as python-dotenv reads it.
TEST(DotenvReader, Names) {
  const Case cases[] = {
      {"a:b=1\nA$=2\nK\xc3\x89Y=3\n\"q\"=4", "\"\"q\"\"=4;a$=2;a:b=1;k\\xc3\\x89y=3"},
      {"'k'=v\n'a b' = w\n' '=x\n'A=B'=y", " =x;a b=w;\"a=b\"=y;k=v"},
      {"'a.b\r\nc'=1\n'd\\e'=2", "\"a.b\\nc\"=1;d\\\\e=2"},  // a line end, as read as text
      {"export 'k'=v\nexport\xc2\xa0x=1", "k=v;x=1"},
      {"a\xe3\x80\x80=1\n\x0b"
       "b\x1c=2\nc=x\xc2\xa0#c\nd=\"y\"\xc2\xa0",
       "a=1;b=2;c=x;d=y"},
      // Python's white space, and only that: U+2028 is a blank (and no line end), U+200B is not.
      {"a\xe2\x80\xa8=1\nb=x\xe2\x80\xa8#c\nc=\xe2\x80\xa8v\xe2\x80\xa8\n\xe2\x80\xa8"
       "d=2",
       "a=1;b=x;c=v;d=2"},
      {"a=1\xe2\x80\xa9"
       "b=2",
       "a=1\\xe2\\x80\\xa9b=2"},
      {"a\xe2\x80\x8b=1\nb=x\xe2\x80\x8b#c\nc=\xe2\x80\x8bv\xe2\x80\x8b",
       "a\\xe2\\x80\\x8b=1;b=x\\xe2\\x80\\x8b#c;c=\\xe2\\x80\\x8bv\\xe2\\x80\\x8b"},
      {"a\xe2\x80\x8b b=1\nz=1", "z=1"},
      // A byte that begins no character is no blank either.
      {"A=x\x80y\nB=\x80\nC=\x80 #c\n\x80=1", "a=x\\x80y;b=\\x80;c=\\x80;\\x80=1"},
      {"a=1\n'a'\nb=2\n'b' # c", ""},  // a quoted name alone unsets it too
      {"\0=1"sv, "\\x00=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readDotenv(c.input)), c.expected) << c.input;
  }
}

// A line that python-dotenv passes over is passed over here too, and the rest of the file
// still counts.
TEST(DotenvReader, LinesSkipped) {
  const Case cases[] = {
      {"A\nZ=1", "z=1"},
      {"A B=1\nZ=1", "z=1"},
      {"export A\nZ=1", "z=1"},
      {"\n=1\nZ=1", "z=1"},
      {"'k\nZ=1", "z=1"},  // a quote that does not close
      {"''=1\nZ=1", "z=1"},
      {"'k'x=1\nZ=1", "z=1"},
      {"'a\\'b'=1\nZ=1", "z=1"},  // no escapes in a name
      {"a\xc2\xa0"
       "b=1\nZ=1",
       "z=1"},                                                    // U+00A0 is a blank
      {"export=1\nexport  = 3\nexport #c\nZ=1", "export=1;z=1"},  // "export" and no name
      // A binding that fails after a line end skips the rest of the line where it failed.
      {"'k\nl'x=1\nZ=1", "z=1"},
      {"A=\"x\nq=1\" z\nZ=1", "z=1"},
      {"A=\"x\nZ=1", "z=1"},
      {"A=1\nB='x\n\nZ=1", "a=1;z=1"},
      {"A=\"x\" y\nZ=1", "z=1"},
      {"A='x'y\nZ=1", "z=1"},
      {"a='x\\'  y\nZ=1", "z=1"},
      {"a='C:\\temp\\'\nb='x'\nZ=1", "z=1"},      // b's first quote closes a's value
      {"A=\"x\"\nA=\"y\" z\nZ=1", "a=x;z=1"},     // a skipped duplicate changes nothing
      {"A=1\nA\nB=2\nexport B # c\nZ=1", "z=1"},  // a name alone unsets it, as there
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readDotenv(c.input)), c.expected) << c.input;
  }
}

TEST(DotenvReader, HugeInputsTakeLinearTime) {
  const size_t size = 4u << 20;
  EXPECT_EQ(treeText(settings::readDotenv("A=\"" + std::string(size, '\n'))), "");
  EXPECT_EQ(treeText(settings::readDotenv("A='" + std::string(size, 'x'))), "");
  EXPECT_TRUE(settings::readDotenv("A=" + std::string(size, ' ') + "x").ok());
  std::string lines;
  for (size_t i = 0; i < settings::kMaxNodes; ++i) lines += "KEY_" + std::to_string(i) + "=v # c\n";
  EXPECT_TRUE(settings::readDotenv(lines).ok());
  lines += "ONE_MORE=v\n";
  EXPECT_EQ(treeText(settings::readDotenv(lines)), "error: more than 262144 values");
}

TEST(DotenvReader, ArbitraryBytesNeverCrash) {
  const std::string_view pieces[] = {"A",  "=", " ", "\t",      "\n",   "\r",   "\\",
                                     "\"", "'", "#", "export ", "\xff", "\0"sv, "\\\""};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) input += pieces[random() % std::size(pieces)];
    (void)settings::readDotenv(input);
  }
}

}  // namespace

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

TEST(PropertiesReader, Grammar) {
  const Case cases[] = {
      {"a=1\nb = 2\nc:3\nd 4\ne\t:\t5\n", "a=1;b=2;c=3;d=4;e=5"},
      {"a = = b", "a== b"},            // one separator only; the next is value
      {"a b c", "a=b c"},              // the first blank parts key from value
      {"key=value  ", "key=value  "},  // trailing blanks belong to the value
      {"lonely\n=x", "\"\"=x;lonely="},
      {"# c\n  ! c2\n\n \t\na=1", "a=1"},
      {"# comment \\\na=1", "a=1"},  // a comment never continues
      {"a=1\\\n#2", "a=1#2"},        // but a continuation is never a comment
      {"a=one \\\n    two\\\n three", "a=one twothree"},
      {"a=x\\\\\nb=y", "a=x\\\\;b=y"},  // an even run of backslashes does not continue
      {"a=end\\\n\nb=2", "a=end;b=2"},  // a blank line ends the continuation
      {"a=1\\", "a=1"},
      {"a=\\t\\n\\r\\f\\q\\=\\:\\ x", "a=\\t\\n\\r\\x0cq=: x"},
      {"a\\=b=c\na\\ b c", "a b=c;\"a=b\"=c"},
      {"a=\\u00e9\\u20AC\\u0041", "a=\\xc3\\xa9\\xe2\\x82\\xacA"},
      {"a=\\uD83D\\uDE00;\\uD83Dx;\\uDE00",
       "a=\\xf0\\x9f\\x98\\x80;\\xef\\xbf\\xbdx;\\xef\\xbf\\xbd"},
      {"a=\\u00\\\n  41", "a=A"},  // escapes are read after lines are joined
      {"a.b=1\na.c=2\nd=3", "a.b=1;a.c=2;d=3"},
      {"a=1\na.b=2", "a.b=2"},
      {"a.b=2\na=1", "a=1"},
      {"a..b=1", "a.\"\".b=1"},
      // Lowered as read: of keys that differ only in case the later one wins.
      {"A=1\na=2\nA=3", "a=3"},
      {"loglevel=warn\nLogLevel=info", "loglevel=info"},
      {"a=1\nA.b=2", "a.b=2"},
      {"A.b=2\na=1", "a=1"},
      // A natural line of only "\\" continues into nothing: the next line begins afresh.
      {"\\\n#a=b", ""},
      {"\\\n\nk=v", "k=v"},
      {"  \\\n  \\\n!c\nk=v", "k=v"},
      {"a=1\n\\\n\n", "a=1"},
      // A file that ends in such a continuation ends in an empty key, as the JDK reads it.
      {"a=1\n\\", "\"\"=;a=1"},
      {"a=1\n  \\\n", "\"\"=;a=1"},
      {"a=1\n\\\n  ", "a=1"},
      {"a=1\n\\\r", "\"\"=;a=1"},
      {"a=1\n\\\r\n", "a=1"},
      {"a=1\\\n\\\n  b=2\nc=3", "a=1b=2;c=3"},
      {"a=1\r\nb=2\rc=3\r\n", "a=1;b=2;c=3"},
      {"a=\xff\0b"sv, "a=\\xff\\x00b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readProperties(c.input)), c.expected) << c.input;
  }
}

TEST(PropertiesReader, Errors) {
  const Case cases[] = {
      {"a=\\u12", "error: line 1: malformed \\uxxxx encoding"},
      {"x=1\n\ny=\\uzzzz", "error: line 3: malformed \\uxxxx encoding"},
      {"k\\u1=v", "error: line 1: malformed \\uxxxx encoding"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readProperties(c.input)), c.expected) << c.input;
  }
}

std::string dottedKey(int segments) {
  std::string key = "k";
  for (int i = 1; i < segments; ++i) key += ".k";
  return key;
}

TEST(PropertiesReader, NestingIsBounded) {
  EXPECT_TRUE(settings::readProperties(dottedKey(settings::kMaxDepth) + "=1").ok());
  EXPECT_EQ(treeText(settings::readProperties("a=1\n" + dottedKey(settings::kMaxDepth + 1) + "=1")),
            "error: line 2: key nests deeper than 64 levels");
  EXPECT_EQ(treeText(settings::readProperties(dottedKey(1 << 18) + "=1")),
            "error: line 1: key nests deeper than 64 levels");
}

TEST(PropertiesReader, HugeInputsTakeLinearTime) {
  const size_t size = 4u << 20;
  // One logical line built from a million continuations.
  std::string continued = "k=";
  while (continued.size() < size) continued += "x\\\n   ";
  auto result = settings::readProperties(continued);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->textAt({"k"}).size(), continued.size() / 6);
  EXPECT_TRUE(settings::readProperties(std::string(size, '\\')).ok());
  EXPECT_TRUE(settings::readProperties(std::string(size, '=')).ok());
  EXPECT_TRUE(settings::readProperties("k=" + std::string(size, 'v')).ok());
}

TEST(PropertiesReader, ArbitraryBytesNeverCrash) {
  const std::string_view pieces[] = {"a",   ".",       "=",  ":", " ", "\t",   "\n",   "\r",  "\\",
                                     "\\u", "\\uD83D", "00", "#", "!", "\xff", "\0"sv, "\\\n"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) input += pieces[random() % std::size(pieces)];
    (void)settings::readProperties(input);
  }
}

}  // namespace

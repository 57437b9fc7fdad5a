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
      {"A=1\nexport B=2\n  C = 3 \n\n", "A=1;B=2;C=3"},
      {"export=1\nexport\tX=2\nexport  = 3", "X=2;export=3"},
      {"# c\n  # c\nA=x # comment\nB=x#no\nC=#no\nD= # empty", "A=x;B=x#no;C=#no;D="},
      {"A='a b # \\n $X'", "A=a b # \\\\n $X"},  // single quotes are literal
      {"A=\"a\\tb\\n\\r\\\"q\\\" \\\\ C:\\dir\"", "A=a\\tb\\n\\r\"q\" \\\\ C:\\\\dir"},
      {"A=\"x\" # c\nB='y'  ", "A=x;B=y"},
      {"A=\"one\ntwo\"\nB='three\r\nfour'\nC=5", "A=one\\ntwo;B=three\\nfour;C=5"},
      {"A=\nB=   \nC=\"\"", "A=;B=;C="},
      {"A=a \"b\" 'c'", "A=a \"b\" 'c'"},  // quotes inside an unquoted value stay
      {"A=${HOME}/x", "A=${HOME}/x"},
      {"a.b=1\nKey-2=2", "Key-2=2;\"a.b\"=1"},  // keys stay flat and as written
      {"A=1\nA=2", "A=2"},
      {"A=1\r\nB=2\rC=3\r\n", "A=1;B=2;C=3"},
      {"\xEF\xBB\xBF"
       "A=1",
       "A=1"},
      {"A=\xff\0b\nB=\"\0\""sv, "A=\\xff\\x00b;B=\\x00"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readDotenv(c.input)), c.expected) << c.input;
  }
}

TEST(DotenvReader, Errors) {
  const Case cases[] = {
      {"A", "error: line 1: expected '=' after A"},
      {"A B=1", "error: line 1: expected '=' after A"},
      {"export A", "error: line 1: expected '=' after A"},
      {"\n=1", "error: line 2: expected a variable name"},
      {"A$=1", "error: line 1: expected '=' after A"},
      {"\0=1"sv, "error: line 1: expected a variable name"},
      {"A=\"x", "error: line 1: unterminated quoted value"},
      {"A=1\nB='x\n\n", "error: line 2: unterminated quoted value"},
      {"A=\"x\\\"", "error: line 1: unterminated quoted value"},
      {"A=\"a\nb\" c", "error: line 2: unexpected text after the closing quote"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readDotenv(c.input)), c.expected) << c.input;
  }
}

TEST(DotenvReader, HugeInputsTakeLinearTime) {
  const size_t size = 4u << 20;
  EXPECT_FALSE(settings::readDotenv("A=\"" + std::string(size, '\n')).ok());
  EXPECT_FALSE(settings::readDotenv("A='" + std::string(size, 'x')).ok());
  EXPECT_TRUE(settings::readDotenv("A=" + std::string(size, ' ') + "x").ok());
  std::string lines;
  while (lines.size() < size) lines += "KEY_" + std::to_string(lines.size()) + "=v # c\n";
  EXPECT_TRUE(settings::readDotenv(lines).ok());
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

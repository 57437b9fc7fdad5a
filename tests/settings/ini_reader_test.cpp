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

TEST(IniReader, Grammar) {
  const Case cases[] = {
      {"a=1\n[s]\nb = 2\nc: 3\n", "default.a=1;s.b=2;s.c=3"},
      {"; c\n  # c\n[s] ; note\nk=v ; kept\nm=#kept", "s.k=v ; kept;s.m=#kept"},
      {"[s]\na=\"x y\"\nb='z'\nc=\"x\nd=\"a\"b\"\ne='y\"",
       "s.a=x y;s.b=z;s.c=\"x;s.d=\"a\"b\";s.e='y\""},
      // Quotes go only when one pair encloses the whole value.
      {"[s]\nk = \"a\" \"b\"\nl = 'a' 'b'\nm = \"\"", "s.k=\"a\" \"b\";s.l='a' 'b';s.m="},
      // Lowered as read: of names that differ only in case the later one decides.
      {"[s]\nloglevel = warn\nLogLevel = info", "s.loglevel=info"},
      {"[S]\na = 1\n[s]\nA = 2\nb = 3", "s.a=2;s.b=3"},
      {"[s]\na=1\n[t]\nx=1\n[s]\na=2\nb=3", "s.a=2;s.b=3;t.x=1"},  // sections merge
      {"k=1\n[DEFAULT]\nm=2", "default.k=1;default.m=2"},
      {"[a.b]\nc.d=1", "\"a.b\".\"c.d\"=1"},  // names stay whole
      // A section's name runs to the last ']' on its line.
      {"[*.[ch]]\nindent_style = tab", "\"*.[ch]\".indent_style=tab"},
      {"[a]]\n[]]\n[a] b]\nk=1", "\"]\"={};\"a]\"={};\"a] b\".k=1"},
      {"[a] ; c]\nk=1\n[b] ; c\nl=2", "\"a] ; c\".k=1;b.l=2"},
      {"[e]\n[f]\nk=", "e={};f.k="},
      {"  [ My Section ]  \n  Key Name  =  v  ", "my section.key name=v"},
      {"k=a=b\nl:a=b\nm=a:b", "default.k=a=b;default.l=a=b;default.m=a:b"},
      {"[s]\r\na=1\r\nb=2\rc=3", "s.a=1;s.b=2;s.c=3"},
      {"[\xff]\nk=\0v"sv, "\\xff.k=\\x00v"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readIni(c.input)), c.expected) << c.input;
  }
}

// A line indented deeper than the line that began a value continues it, as configparser reads
// it: joined with a line feed, blank lines kept only between lines of the value, comments left out.
TEST(IniReader, ContinuationLines) {
  const Case cases[] = {
      {"[s]\nurl = a\n  b: c\n", "s.url=a\\nb: c"},  // no key of its own
      {"[s]\nlogfile = a\n  b\n", "s.logfile=a\\nb"},
      {"[s]\nk = a\n\n  b\n\n\nl = 1\n", "s.k=a\\n\\nb;s.l=1"},
      {"[s]\nk = a\n  # c\n  ; d\n\t b\n", "s.k=a\\nb"},
      {"[s]\nk =\n  x\n", "s.k=\\nx"},
      {"[s]\nk = a\n  [t]\n", "s.k=a\\n[t]"},
      {"[s]\n  k = 1\n  l = 2\n    m = 3\n", "s.k=1;s.l=2\\nm = 3"},
      {"[s]\n    k = 1\n  l = 2\n   x\n", "s.k=1;s.l=2\\nx"},
      {"[s]\r\nk = a\r\n  b\r  c", "s.k=a\\nb\\nc"},
      {"k = a\n b\n[s]\n", "default.k=a\\nb;s={}"},
      {"[s]\nk = \"a\n  b\"\n", "s.k=a\\nb"},  // the one pair of quotes encloses the whole value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readIni(c.input)), c.expected) << c.input;
  }
  // After a section header an indented line begins no value: it is a key of its own.
  EXPECT_EQ(treeText(settings::readIni("[s]\n  x\n")), "error: line 2: expected '=' or ':'");
}

TEST(IniReader, Errors) {
  const Case cases[] = {
      {"[s", "error: line 1: section header without ']'"},
      {"[s] x", "error: line 1: unexpected text after the section header"},
      {"[s] x]y", "error: line 1: unexpected text after the section header"},
      {"[]", "error: line 1: empty section name"},
      {"[ ]", "error: line 1: empty section name"},
      {"a=1\r\nfoo", "error: line 2: expected '=' or ':'"},
      {" = v", "error: line 1: empty key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readIni(c.input)), c.expected) << c.input;
  }
}

TEST(IniReader, LinesOfAnyLength) {
  const std::string value(3u << 20, 'v');
  auto result = settings::readIni("[s]\nk = " + value + "\nnext = 1");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->textAt({"s", "k"}), value);
  EXPECT_EQ(result->textAt({"s", "next"}), "1");
  EXPECT_TRUE(settings::readIni(std::string(4u << 20, '\n')).ok());
  EXPECT_EQ(treeText(settings::readIni("[" + std::string(4u << 20, 's'))),
            "error: line 1: section header without ']'");
}

TEST(IniReader, ArbitraryBytesNeverCrash) {
  const std::string_view pieces[] = {"a", "=",  ":", " ", "\n", "\r",   "[",
                                     "]", "\"", "'", ";", "#",  "\xff", "\0"sv};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) input += pieces[random() % std::size(pieces)];
    (void)settings::readIni(input);
  }
}

}  // namespace

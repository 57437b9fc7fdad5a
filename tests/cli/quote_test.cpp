// Quoting of typed words in messages, and the distance behind suggestions.

#include "cli/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Quote, EscapesWhatCannotBeShownAsItIs) {
  struct {
    std::string in, out;
  } cases[] = {
      {"ad", R"("ad")"},
      {"a b", R"("a b")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"", R"("")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd",
       "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd\""},
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},                          // cut short
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\xc2\x85", R"("\u0085")"},                    // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                    // no-break space
      {"\xef\xbb\xbf", R"("\ufeff")"},                // byte-order mark
      {"\xe2\x80\x8b\xe2\x80\xae", R"("\u200b\u202e")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      // Shown as it is: letters, marks, numbers, punctuation and symbols, and the ASCII space.
      {"e\xcc\x81 \xd9\xa3 \xc2\xbf \xe2\x82\xac", "\"e\xcc\x81 \xd9\xa3 \xc2\xbf \xe2\x82\xac\""},
      {"\xf0\x9f\xab\xa8", "\"\xf0\x9f\xab\xa8\""},  // U+1FAE8, a symbol since Unicode 15
      // Escaped: other separators, private use, noncharacters and unassigned code points.
      {"\xe2\x80\xa8\xe3\x80\x80", R"("\u2028\u3000")"},
      {"\xee\x80\x80\xf4\x8f\xbf\xbf", R"("\ue000\U0010ffff")"},
      {"\xef\xb7\x90\xef\xbf\xbe", R"("\ufdd0\ufffe")"},
      {"\xcd\xb8\xf0\xaf\xa8\xa0", R"("\u0378\U0002fa20")"},  // unassigned
  };
  for (const auto& c : cases) EXPECT_EQ(cli::quote(c.in), c.out) << c.out;
}

// Here the single quote is escaped and the double quote is not, the reverse of quote(). The
// argument is one byte, so 0xc3 is escaped even though it could begin a longer character.
TEST(Quote, SingleBytes) {
  EXPECT_EQ(cli::quoteChar('x'), "'x'");
  EXPECT_EQ(cli::quoteChar('"'), "'\"'");
  EXPECT_EQ(cli::quoteChar('\''), R"('\'')");
  EXPECT_EQ(cli::quoteChar('\\'), R"('\\')");
  EXPECT_EQ(cli::quoteChar('\n'), R"('\n')");
  EXPECT_EQ(cli::quoteChar(0), R"('\x00')");
  EXPECT_EQ(cli::quoteChar(0xc3), R"('\xc3')");
}

// Each item chooses its own quotes. Backquotes hold the text raw, a tab included; an item with a
// backquote, a newline, invalid UTF-8 or a character that cannot be shown falls back to the
// double-quoted, escaped form.
TEST(Quote, TopicListBackquotesWhatItCan) {
  using W = std::vector<std::string>;
  EXPECT_EQ(cli::quoteList(W{"nosuch"}), "[`nosuch`]");
  EXPECT_EQ(cli::quoteList(W{"a b", "c\"d", "\t"}), "[`a b` `c\"d` `\t`]");
  EXPECT_EQ(cli::quoteList(W{"a`b"}), "[\"a`b\"]");
  EXPECT_EQ(cli::quoteList(W{"x\ny"}), R"(["x\ny"])");
  EXPECT_EQ(cli::quoteList(W{"\xff", "ok"}), R"(["\xff" `ok`])");
  EXPECT_EQ(cli::quoteList(W{"\xef\xbb\xbf"}), R"(["\ufeff"])");
  EXPECT_EQ(cli::quoteList(W{"\xc2\x85"}), R"(["\u0085"])");
  EXPECT_EQ(cli::quoteList(W{"caf\xc3\xa9"}), "[`caf\xc3\xa9`]");
  EXPECT_EQ(cli::quoteList(W{}), "[]");
}

// Inserting, deleting or replacing a byte costs one. There is no cheaper swap: "add" becomes "dda"
// by deleting the first "a" and appending one, which makes 2.
TEST(EditDistance, CountsSingleByteEdits) {
  struct {
    const char *a, *b;
    std::size_t d;
  } cases[] = {
      {"", "", 0},       {"", "add", 3},     {"a", "add", 2},
      {"ld", "add", 2},  {"ld", "load", 2},  {"ad", "load", 2},
      {"hel", "add", 3}, {"foo", "load", 3}, {"kitten", "sitting", 3},
      {"add", "dda", 2},
  };
  // Both orders are checked, since the distance must be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(cli::editDistance(c.a, c.b), c.d) << c.a << " " << c.b;
    EXPECT_EQ(cli::editDistance(c.b, c.a), c.d) << c.b << " " << c.a;
  }
}

}  // namespace

#include "ui/text.h"

#include <gtest/gtest.h>

#include "ui/cell_buffer.h"

namespace {

struct ClusterCase {
  const char* text;
  size_t clusters;
  int width;  // of the whole text, in cells
};

TEST(Text, ClustersAndWidths) {
  const ClusterCase cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"e\u0301", 1, 1},                                     // combining acute
      {"e\u0301\u0323x", 2, 2},                              // two marks then a letter
      {"\u4e16\u754c", 2, 4},                                // CJK, two cells each
      {"\U0001F600", 1, 2},                                  // emoji
      {"\u2764", 1, 1},                                      // text-style heart
      {"\u2764\uFE0F", 1, 2},                                // VS16 asks for the emoji form
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 2},  // ZWJ family
      {"\U0001F1E9\U0001F1EA", 1, 2},                        // flag: two regional indicators
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2, 4},    // two flags
      {"\u261D\U0001F3FB", 1, 2},                            // skin tone modifier
      {"#\uFE0F\u20E3", 1, 2},                               // keycap
      {"\u1100\u1161\u11A8", 1, 2},                          // Hangul syllable from jamo
      {"\u0301", 1, 1},                                      // a lone mark still takes a cell
      {"a\xff"
       "b",
       3, 3},  // an invalid byte is one cell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::splitClusters(c.text).size(), c.clusters);
    EXPECT_EQ(ui::textWidth(c.text), c.width);
  }
}

TEST(Text, DisplayClusterKeepsTheTerminalInStep) {
  EXPECT_EQ(ui::displayCluster("e\u0301"), "e\u0301");
  EXPECT_EQ(ui::displayCluster("\u0301"), " \u0301");  // drawn on a blank
  EXPECT_EQ(ui::displayCluster("\x07"), "\uFFFD");     // never a raw control byte
  EXPECT_EQ(ui::displayCluster("\xc3"), "\uFFFD");
  EXPECT_EQ(ui::codePointCount("e\u0301\U0001F600"), 3u);
}

TEST(CellBuffer, WideCharactersAndClipping) {
  ui::CellBuffer b(6, 1);
  term::Style s{1, 2, 0};
  b.print(0, 0, "a\u4e16b", s, b.bounds());
  EXPECT_EQ(b.rowText(0), "a\u4e16b  ");
  EXPECT_EQ(b.at(2, 0).width, 0);
  // Overwriting half of a wide character blanks the other half.
  b.put(2, 0, "x", 1, s, b.bounds());
  EXPECT_EQ(b.rowText(0), "a xb  ");
  // A wide character cut by the clip leaves a blank, not half a glyph.
  b.put(4, 0, "\u754c", 2, s, ui::Rect{0, 0, 5, 1});
  EXPECT_EQ(b.rowText(0), "a xb  ");
  EXPECT_EQ(b.at(4, 0).style, s);
}

}  // namespace

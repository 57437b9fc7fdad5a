#include "term/output.h"

#include <gtest/gtest.h>

#include <string>

namespace term {
namespace {

Description builtin(const char* name) {
  Description d;
  EXPECT_TRUE(builtinDescription(name, d));
  return d;
}

class OutputTest : public ::testing::Test {
 protected:
  Description d_ = builtin("xterm-256color");
  Output out_{d_};
  void SetUp() override { out_.setSize(80, 24); }
  std::string move(int x, int y) {
    out_.moveTo(x, y);
    return out_.take();
  }
};

TEST_F(OutputTest, ChoosesTheCheapestCursorMove) {
  struct Step {
    int x, y;
    const char* want;
  } steps[] = {
      {0, 0, "\x1b[1;1H"},  // position unknown: absolute
      {0, 0, ""},           // already there
      {0, 3, "\n\n\n"},     // line feeds
      {0, 9, "\x1b[6B"},    // one parameterised move beats six line feeds
      {10, 9, "\x1b[10C"},  // one parameterised move beats ten steps right
      {8, 9, "\b\b"},       // backspaces
      {0, 10, "\r\n"},      // start of the next line
      {70, 10, "\x1b[70C"},
      {5, 10, "\x1b[6G"},     // column address beats moving back or CR and forward
      {40, 2, "\x1b[3;41H"},  // far away: absolute
      {40, 1, "\x1b[A"},      // one row up
  };
  for (auto& s : steps) EXPECT_EQ(move(s.x, s.y), s.want) << s.x << "," << s.y;
}

TEST_F(OutputTest, WritingContinuesWithoutMovesAndTheLastColumnForgetsThePosition) {
  move(5, 5);
  out_.put("ab", 2);
  out_.put("\xe4\xb8\x80", 2);  // a wide character
  EXPECT_EQ(out_.take(), "ab\xe4\xb8\x80");
  EXPECT_EQ(move(9, 5), "");
  move(78, 0);
  out_.put("xy", 2);
  out_.take();
  // The terminal may have wrapped or be waiting to: only an absolute move is safe.
  EXPECT_EQ(move(0, 1), "\x1b[2;1H");
}

TEST_F(OutputTest, EmitsOnlyStyleChanges) {
  Style title{11, 8, kAttrNone};
  out_.setStyle(title);
  EXPECT_EQ(out_.take(), "\x1b(B\x1b[m\x1b[93m\x1b[100m");  // unknown style: reset first
  out_.setStyle(title);
  EXPECT_EQ(out_.take(), "");
  out_.setStyle({11, 12, kAttrNone});
  EXPECT_EQ(out_.take(), "\x1b[104m");
  out_.setStyle({11, 12, kAttrBold | kAttrUnderline});
  EXPECT_EQ(out_.take(), "\x1b[1m\x1b[4m");
  out_.setStyle({11, 12, kAttrBold});  // an attribute off needs the reset
  EXPECT_EQ(out_.take(), "\x1b(B\x1b[m\x1b[1m\x1b[93m\x1b[104m");
  out_.setStyle({kDefaultColor, 12, kAttrBold});  // so does a default colour
  EXPECT_EQ(out_.take(), "\x1b(B\x1b[m\x1b[1m\x1b[104m");
  out_.setStyle({200, 12, kAttrBold});
  EXPECT_EQ(out_.take(), "\x1b[38;5;200m");
}

TEST_F(OutputTest, CursorVisibilityAndClear) {
  out_.showCursor(false);
  out_.showCursor(false);
  EXPECT_EQ(out_.take(), "\x1b[?25l");
  out_.showCursor(true);
  EXPECT_EQ(out_.take(), "\x1b[?25h");
  out_.setStyle({1, 2, kAttrReverse});
  out_.clear();
  EXPECT_EQ(out_.take(),
            "\x1b(B\x1b[m\x1b[7m\x1b[31m\x1b[42m"
            "\x1b(B\x1b[m\x1b[H\x1b[2J");
  EXPECT_EQ(move(0, 0), "");  // clear homes the cursor
  out_.setStyle({});
  EXPECT_EQ(out_.take(), "");  // and leaves the default style
  out_.invalidate();
  EXPECT_EQ(move(0, 0), "\x1b[1;1H");
}

TEST(OutputColors, MapsPaletteColoursToWhatTheTerminalHas) {
  struct Case {
    Color color;
    int colors;
    Color want;
    bool bright;
  } cases[] = {
      {200, 256, 200, false},
      {kDefaultColor, 256, kDefaultColor, false},
      {11, 16, 11, false},
      {196, 16, 9, false},  // pure red
      {21, 16, 4, false},
      {231, 16, 15, false},
      {16, 16, 0, false},
      {244, 16, 8, false},
      {3, 8, 3, false},
      {11, 8, 3, true},
      {196, 8, 1, true},
      {8, 8, 0, true},
      {11, 0, kDefaultColor, false},
  };
  for (auto& c : cases) {
    bool bright = false;
    EXPECT_EQ(Output::mapColor(c.color, c.colors, &bright), c.want) << c.color << "/" << c.colors;
    EXPECT_EQ(bright, c.bright) << c.color << "/" << c.colors;
  }
}

TEST(OutputColors, SequencesPerColourCount) {
  const Style form{15, 12, kAttrNone};
  struct Case {
    const char* terminal;
    const char* want;
  } cases[] = {
      {"xterm-256color", "\x1b(B\x1b[m\x1b[97m\x1b[104m"},
      {"rxvt-unicode", "\x1b[m\x0f\x1b[38;5;15m\x1b[48;5;12m"},
      {"linux", "\x1b[m\x0f\x1b[1m\x1b[37m\x1b[44m"},  // bright foreground through bold
      {"vt100", "\x1b[m"},                             // no colour at all
  };
  for (auto& c : cases) {
    Description d = builtin(c.terminal);
    Output out(d);
    out.setStyle(form);
    EXPECT_EQ(out.take(), c.want) << c.terminal;
    out.setStyle({14, 4, kAttrNone});
    if (d.colors == 0) {
      EXPECT_EQ(out.take(), "") << c.terminal;
    }
  }
}

}  // namespace
}  // namespace term

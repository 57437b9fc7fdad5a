#include "term/output.h"

#include <gtest/gtest.h>

#include <string>

#include "term/event.h"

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
      {0, 0, "\x1b[H"},     // position unknown: absolute, home the shortest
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

TEST_F(OutputTest, WritingContinuesWithoutMovesAndTheLastColumnLeadsIntoTheNextRow) {
  move(5, 5);
  out_.put("ab", 2);
  out_.put("\xe4\xb8\x80", 2);  // a wide character
  EXPECT_EQ(out_.take(), "ab\xe4\xb8\x80");
  EXPECT_EQ(move(9, 5), "");
  // With am and xenl the terminal waits at the margin and wraps with the next character.
  move(78, 0);
  out_.put("xy", 2);
  out_.take();
  EXPECT_EQ(move(0, 1), "");
  out_.put("z", 1);
  EXPECT_EQ(out_.take(), "z");
  EXPECT_EQ(move(2, 1), "\x1b[C");
  // Anywhere else from the margin, only a carriage return or an absolute move is sure: where
  // the cursor stands there differs between terminals.
  struct Case {
    int x, y;
    const char* want;
  } cases[] = {
      {0, 3, "\r\n\n"},
      {3, 2, "\x1b[3;4H"},
      {0, 1, "\r"},
      {70, 0, "\x1b[1;71H"},
  };
  for (const Case& c : cases) {
    move(79, 1);
    out_.put("w", 1);
    out_.take();
    EXPECT_EQ(move(c.x, c.y), c.want) << c.x << "," << c.y;
  }
  // A wrap taken as done is made true by a move when no character follows.
  move(79, 1);
  out_.put("w", 1);
  out_.take();
  EXPECT_EQ(move(0, 2), "");
  out_.blank({kDefaultColor, 8, kAttrNone}, 40, false);
  EXPECT_EQ(out_.take(), "\x1b(B\x1b[;100m\r\n\x1b[40X");
  move(79, 2);
  out_.put("w", 1);
  out_.take();
  EXPECT_EQ(move(0, 3), "");
  EXPECT_EQ(move(4, 3), "\x1b[4;5H");  // as short as "\r\n\x1b[4C"
  // The last row wraps nowhere.
  move(79, 23);
  out_.put("w", 1);
  out_.take();
  EXPECT_EQ(move(0, 23), "\r");
  // The widest frame we draw may stand on a wider terminal, whose margin is further right.
  Output wide(d_);
  wide.setSize(kMaxWidth, 24);
  wide.moveTo(kMaxWidth - 1, 0);
  wide.put("x", 1);
  wide.take();
  wide.moveTo(0, 1);
  EXPECT_EQ(wide.take(), "\x1b[2;1H");
  // Without xenl the terminal may have wrapped or be waiting to: only an absolute move is safe.
  auto amOnly = parseInfocmp("am|am,\n\tam,\n\tcr=^M,\n\tcup=\\E[%i%p1%d;%p2%dH,\n");
  ASSERT_TRUE(amOnly.ok());
  Output old(*amOnly);
  old.setSize(80, 24);
  old.moveTo(79, 0);
  old.put("x", 1);
  old.take();
  old.moveTo(0, 1);
  EXPECT_EQ(old.take(), "\x1b[2;1H");
}

TEST_F(OutputTest, EmitsOnlyStyleChanges) {
  Style title{11, 8, kAttrNone};
  out_.setStyle(title);
  EXPECT_EQ(out_.take(), "\x1b(B\x1b[;93;100m");  // unknown style: reset first, in one SGR
  out_.setStyle(title);
  EXPECT_EQ(out_.take(), "");
  // Each change is the shorter of its difference and a reset with the whole style after it.
  struct Step {
    Style style;
    const char* want;
  } steps[] = {
      {{11, 12, kAttrNone}, "\x1b[104m"},
      {{11, 12, kAttrBold | kAttrUnderline}, "\x1b[1;4m"},
      {{11, 12, kAttrBold}, "\x1b[24m"},             // one attribute off
      {{kDefaultColor, 12, kAttrBold}, "\x1b[39m"},  // a colour back to the default
      {{200, 12, kAttrBold | kAttrDim}, "\x1b[2;38;5;200m"},
      {{200, 12, kAttrDim}, "\x1b[22;2m"},  // bold and dim go off together
      {{200, 12, kAttrReverse}, "\x1b[22;7m"},
      // The reset is shorter; the line-drawing set is known off, so it need not leave it.
      {{kDefaultColor, kDefaultColor, kAttrNone}, "\x1b[m"},
      {{15, kDefaultColor, kAttrNone}, "\x1b[97m"},
      {{11, 8, kAttrNone}, "\x1b[93;100m"},
      {{15, kDefaultColor, kAttrNone}, "\x1b[;97m"},  // a reset and the colour, in one SGR
  };
  for (const Step& step : steps) {
    out_.setStyle(step.style);
    EXPECT_EQ(out_.take(), step.want) << step.want;
  }
  // Without ECMA-48's parameters for undoing a part, the reset it is.
  Description vt100 = builtin("vt100");
  Output mono(vt100);
  mono.setStyle({kDefaultColor, kDefaultColor, kAttrBold | kAttrUnderline});
  mono.take();
  mono.setStyle({kDefaultColor, kDefaultColor, kAttrBold});
  EXPECT_EQ(mono.take(), "\x1b[;1m");
}

TEST_F(OutputTest, CursorVisibilityAndClear) {
  out_.showCursor(false);
  out_.showCursor(false);
  EXPECT_EQ(out_.take(), "\x1b[?25l");
  out_.showCursor(true);
  EXPECT_EQ(out_.take(), "\x1b[?25h");
  out_.setStyle({1, 2, kAttrReverse});
  EXPECT_FALSE(out_.clear());
  EXPECT_EQ(out_.take(),
            "\x1b(B\x1b[;7;31;42m"
            "\x1b[m\x1b[H\x1b[2J");
  EXPECT_EQ(move(0, 0), "");  // clear homes the cursor
  out_.setStyle({});
  EXPECT_EQ(out_.take(), "");  // and leaves the default style
  // With bce one clear fills the screen with a background; without, it clears to the default.
  EXPECT_TRUE(out_.clear({15, 8, kAttrBold}));
  EXPECT_EQ(out_.take(), "\x1b[;100m\x1b[H\x1b[2J");
  out_.setStyle({kDefaultColor, 8, kAttrNone});
  EXPECT_EQ(out_.take(), "");
  Description noBce = builtin("xterm-256color");
  noBce.backColorErase = false;
  Output plain(noBce);
  EXPECT_FALSE(plain.clear({15, 8, kAttrNone}));
  EXPECT_EQ(plain.take(), "\x1b(B\x1b[m\x1b[H\x1b[2J");
  out_.invalidate();
  EXPECT_EQ(move(0, 1), "\x1b[2;1H");
}

// A run of blanks goes out as the cheapest of spaces, ech and el, and an erase only where the
// cells it leaves look like the blanks: the current background with bce, else only the default.
TEST(OutputBlank, ErasesOnlyWhereTheErasedCellsLookTheSame) {
  const Style gray{kDefaultColor, 8, kAttrNone}, field{15, 12, kAttrNone};
  const Style plain{}, underlined{kDefaultColor, kDefaultColor, kAttrUnderline};
  Description noBce = builtin("xterm-256color");
  noBce.backColorErase = false;
  const std::string kSpaces(40, ' ');
  const std::string kRepeated = " \x1b[39b";  // REP: a space and 39 more
  struct Case {
    const char* terminal;
    Style style;
    int n;
    bool toLineEnd;
    std::string want;
    std::string next;  // the move to the cell after the run
  } cases[] = {
      {"xterm-256color", gray, 40, false, "[40X", "[40C"},
      {"xterm-256color", field, 63, false, "[63X", "[63C"},
      {"xterm-256color", gray, 40, true, "[K", "[40C"},
      {"xterm-256color", gray, 7, false, " \x1b[6b", ""},  // REP costs less than ech and a move
      {"xterm-256color", gray, 3, true, "   ", ""},
      {"xterm-256color", underlined, 40, true, kRepeated, ""},
      {"no-bce", gray, 40, true, kRepeated, ""},
      {"no-bce", plain, 40, false, "[40X", "[40C"},
      {"screen", gray, 40, true, kSpaces, ""},  // no bce, no ech
      {"screen", plain, 40, false, kSpaces, ""},
      {"screen", plain, 40, true, "[K", "[40C"},
      {"linux", field, 63, false, "[63X", "[63C"},
      {"vt100", gray, 40, false, kSpaces, ""},  // no colours, no ech
      {"vt100", gray, 40, true, "[K", "[40C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal) + " " + std::to_string(c.n));
    Description d = std::string_view(c.terminal) == "no-bce" ? noBce : builtin(c.terminal);
    Output out(d);
    out.setSize(80, 24);
    out.moveTo(30, 5);
    out.setStyle(c.style);
    out.take();
    EXPECT_EQ(out.erases(c.style, c.n, c.toLineEnd), c.want[0] == '\x1b');
    out.blank(c.style, c.n, c.toLineEnd);
    EXPECT_EQ(out.take(), c.want);
    out.moveTo(30 + c.n, 5);
    EXPECT_EQ(out.take(), c.next);
  }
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
      {"xterm-256color", "\x1b(B\x1b[;97;104m"},
      {"rxvt-unicode", "\x1b[m\x0f\x1b[38;5;15;48;5;12m"},
      {"linux", "\x1b[m\x0f\x1b[1;37;44m"},  // bright foreground through bold
      {"vt100", "\x1b[m"},                   // no colour at all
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

// Without colours the attributes are what marks things; each goes out as the description has it.
TEST(OutputAttributes, MonochromeTerminalsUseTheirOwnStrings) {
  const Style field{15, 12, kAttrUnderline}, focused{12, 15, kAttrReverse | kAttrBold};
  struct Case {
    const char* terminal;
    const char* field;
    const char* focused;
  } cases[] = {
      {"vt100", "\x1b[;4m", "\x1b[;1;7m"},
      {"vt220", "\x1b[;4m", "\x1b[;1;7m"},
  };
  for (auto& c : cases) {
    Description d = builtin(c.terminal);
    EXPECT_EQ(d.colors, 0) << c.terminal;
    EXPECT_TRUE(d.canBold() && d.canUnderline() && d.canReverse()) << c.terminal;
    Output out(d);
    out.setStyle(field);
    EXPECT_EQ(out.take(), c.field) << c.terminal;
    out.setStyle(focused);
    EXPECT_EQ(out.take(), c.focused) << c.terminal;
  }
  // An attribute the terminal lacks is left out rather than sent as something else.
  auto bare = parseInfocmp("bare|bare,\n\tsgr0=\\E[m,\n\tsmul=\\E[4m,\n");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->canBold() || bare->canReverse());
  Output out(*bare);
  out.setStyle({kDefaultColor, kDefaultColor, kAttrUnderline | kAttrReverse | kAttrBold});
  EXPECT_EQ(out.take(), "\x1b[;4m");
}

// In a US-ASCII locale nothing at or above 0x80 leaves: lines through the line-drawing set,
// else ASCII; anything else one '?' per cell. UTF-8 locales send the characters themselves.
TEST(OutputAscii, SevenBitFrames) {
  const std::string border = "╔═║╗╚╝─│┌├┼";
  auto frame = [](const char* terminal, bool ascii, const std::string& text) {
    Description d = builtin(terminal);
    Output out(d, ascii);
    EXPECT_EQ(out.asciiOnly(), ascii);
    out.setSize(80, 24);
    out.clear();
    out.take();
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t n = 1;
      while (n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
      int width = rest.substr(0, n) == "\xe4\xb8\x80" ? 2 : 1;
      out.put(rest.substr(0, n), width);
      rest.remove_prefix(n);
    }
    return out.take();
  };
  struct Case {
    const char* terminal;
    bool ascii;
    std::string text, want;
  } cases[] = {
      {"xterm-256color", false, border, border},
      {"xterm-256color", true, "a" + border + "b", "a\x1b(0lqxkmjqxltn\x1b(Bb"},
      {"screen", true, "╔═x", "\x0elq\x0fx"},  // SO and SI, the set designated at take-over
      {"linux", true, "═║", "\x0eqx"},
      {"vt100", true, "╔═╗", "\x0elqk"},
      {"xterm-256color", true, "é\xe4\xb8\x80…x", "????x"},
      {"xterm-256color", true, "╱x", "?x"},  // a diagonal has no twin
  };
  for (auto& c : cases) EXPECT_EQ(frame(c.terminal, c.ascii, c.text), c.want) << c.terminal;

  // Without a line-drawing set the lines are ASCII.
  auto plain = parseInfocmp("plain|plain,\n\tcup=\\E[%i%p1%d;%p2%dH,\n");
  ASSERT_TRUE(plain.ok());
  Output out(*plain, true);
  for (const char* c : {"╔", "═", "╗", "║", "╠", "x"}) out.put(c, 1);
  EXPECT_EQ(out.take(), "+-+|+x");

  // A reset that also leaves the set (xterm's sgr0 holds rmacs) costs no extra rmacs.
  Description xterm = builtin("xterm-256color");
  Output styled(xterm, true);
  styled.put("═", 1);
  styled.setStyle({1, 2, kAttrNone});
  styled.put("x", 1);
  EXPECT_EQ(styled.take(), "\x1b(0q\x1b(B\x1b[;31;42mx");
}

TEST_F(OutputTest, ForgetCursorMakesTheNextMoveAbsolute) {
  move(5, 5);
  out_.put("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 2);  // a width terminals disagree on
  out_.forgetCursor();
  out_.take();
  EXPECT_EQ(move(7, 5), "\x1b[6;8H");
  EXPECT_EQ(move(8, 5), "\x1b[C");
}

}  // namespace
}  // namespace term

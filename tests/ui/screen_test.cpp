#include "ui/screen.h"

#include <gtest/gtest.h>

#include "db_form.h"
#include "keys.h"
#include "ui/text.h"
#include "vt.h"

namespace {

using keys::ch;
using keys::key;

const term::Description& xterm() {
  static const term::Description d = *term::findDescription("xterm-256color");
  return d;
}

// Replays every frame onto one emulated terminal and checks it shows each frame in turn.
class Replay {
 public:
  Replay(int w, int h, const term::Description& d = xterm())
      : screen_(d), vt_(w, h, d.backColorErase) {}
  std::string show(const ui::CellBuffer& frame) {
    std::string bytes = screen_.render(frame);
    vt_.feed(bytes);
    std::string why;
    EXPECT_TRUE(vt_.shows(frame, &why)) << why;
    EXPECT_EQ(vt_.unknown(), "");
    return bytes;
  }
  ui::Screen& screen() { return screen_; }

 private:
  ui::Screen screen_;
  vt::Emulator vt_;
};

TEST(Screen, DiffsTurnTheOldFrameIntoTheNew) {
  testing_form::DbForm f;
  Replay r(80, 24);
  std::string first = r.show(f.draw(80, 24));
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_LE(first.size(), 8192u);
  // An unchanged frame writes nothing.
  EXPECT_EQ(r.show(f.draw(80, 24)), "");
  // Typing, wide characters, marks, scrolling and moving between fields.
  const std::vector<term::KeyEvent> steps = {ch('a'),
                                             ch(U'\u4e16'),
                                             ch('e'),
                                             ch(U'\u0301'),
                                             ch(U'\U0001F600'),
                                             key(term::Key::Left),
                                             key(term::Key::Backspace),
                                             key(term::Key::Tab),
                                             ch('x'),
                                             key(term::Key::Tab),
                                             key(term::Key::Tab),
                                             ch('p'),
                                             key(term::Key::Tab),
                                             key(term::Key::Tab),
                                             key(term::Key::Escape)};
  for (const auto& k : steps) {
    f.form.handleKey(k);
    std::string bytes = r.show(f.draw(80, 24));
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);  // never a full clear again
  }
  for (int i = 0; i < 80; ++i) {
    f.form.handleKey(ch(i % 2 ? U'\u4e16' : U'b'));
    r.show(f.draw(80, 24));
  }
  for (int i = 0; i < 30; ++i) {
    f.form.handleKey(key(term::Key::Left));
    r.show(f.draw(80, 24));
  }
  f.form.handleKey(key(term::Key::Home));
  r.show(f.draw(80, 24));
}

TEST(Screen, TypingAtTheEndOfAFieldIsCheap) {
  testing_form::DbForm f;
  ui::Screen screen(xterm());
  (void)screen.render(f.draw(80, 24));
  // Up to the last cell of the field; past it the whole field scrolls.
  for (int i = 0; i < 62; ++i) {
    f.form.handleKey(ch(U'a' + i % 26));
    std::string bytes = screen.render(f.draw(80, 24));
    EXPECT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), 64u) << i;
  }
}

// The bytes of a frame follow the length of what is drawn, not the window's area: the
// background is cleared in one go and runs of blanks are erased. A terminal that erases with
// the default background gets every gray cell written, and still the same picture.
TEST(Screen, FirstFramesAndResizesDoNotGrowWithTheArea) {
  term::Description noBce = xterm();
  noBce.backColorErase = false;
  struct Case {
    const term::Description* description;
    size_t most80x24, most200x60;
  } cases[] = {{&xterm(), 1500, 3000}, {&noBce, 3300, 16000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description->backColorErase ? "bce" : "no bce");
    testing_form::DbForm f;
    Replay small(80, 24, *c.description);
    EXPECT_LE(small.show(f.draw(80, 24)).size(), c.most80x24);
    testing_form::DbForm g;
    Replay large(200, 60, *c.description);
    std::string first = large.show(g.draw(200, 60));
    EXPECT_LE(first.size(), c.most200x60);
    // Typing, then a field emptied again (its blanks come back, the rest of the row stays), then
    // Save focused.
    for (const auto& k :
         {ch('a'), ch('b'), key(term::Key::Backspace), key(term::Key::Backspace), ch('h'), ch('o'),
          ch('s'), ch('t'), ch('s'), keys::ctrl('u'), key(term::Key::Tab), ch('x'),
          key(term::Key::Tab), key(term::Key::Tab), key(term::Key::Tab)}) {
      g.form.handleKey(k);
      EXPECT_LE(large.show(g.draw(200, 60)).size(), 64u);
    }
  }
  // A resize clears and draws again at the new size.
  testing_form::DbForm f;
  ui::Screen screen(xterm());
  std::string large = screen.render(f.draw(200, 60));
  vt::Emulator vt(120, 40);
  vt.feed("the larger window's last rows");
  std::string resized = screen.render(f.draw(120, 40));
  vt.feed(resized);
  std::string why;
  EXPECT_TRUE(vt.shows(f.draw(120, 40), &why)) << why;
  EXPECT_LT(resized.size(), large.size());
}

// A row drawn to its last column leaves the terminal's cursor at the margin, waiting to wrap:
// the next row's first cell follows at no cost, and any other move from there is one that
// holds wherever a terminal keeps its cursor at the margin (a carriage return, or absolute).
TEST(Screen, MovesAfterARowDrawnToItsEnd) {
  struct Cell {
    int x, y;
    const char* text;
  };
  const std::vector<std::vector<Cell>> cases = {
      {{79, 5, "a"}, {0, 6, "b"}},                   // the wrap
      {{79, 5, "a"}, {70, 6, "b"}},                  // down and left
      {{79, 5, "a"}, {78, 6, "b"}},                  // down and one left
      {{79, 5, "a"}, {75, 4, "b"}},                  // up
      {{78, 5, "a"}, {79, 5, "a"}, {79, 6, "b"}},    // a run to the end, then straight down
      {{79, 22, "a"}, {0, 23, "b"}, {79, 23, "c"}},  // the last row, to its last cell
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // No cursor, one elsewhere, and one at the start of the row after the first cell drawn
    // (after the last one drawn, in the upward case), where the wrap waits for a character
    // that never comes.
    for (std::optional<ui::Point> cursor :
         {std::optional<ui::Point>{}, std::optional<ui::Point>{ui::Point{5, 5}},
          std::optional<ui::Point>{ui::Point{0, cases[i][0].y + 1}}}) {
      Replay r(80, 24);
      ui::CellBuffer blank(80, 24);
      r.show(blank);
      ui::CellBuffer frame(80, 24);
      for (const Cell& c : cases[i]) frame.put(c.x, c.y, c.text, 1, {15, 12, 0}, frame.bounds());
      frame.setCursor(cursor);
      std::string bytes = r.show(frame);
      if (i == 0) {
        EXPECT_EQ(bytes.find("\x1b[7;1H"), std::string::npos) << "the wrap is free";
      }
    }
  }
}

// Pictures of random blocks, runs and single cells in a few styles, each frame changing some of
// the last, replayed on terminals that repeat, erase with the background and wrap at the
// margin in each combination: every frame must show as it is, however its bytes were chosen.
TEST(Screen, RandomFramesReplayToTheirPictures) {
  term::Description plain = xterm();
  plain.backColorErase = false;
  plain.strings[static_cast<size_t>(term::Cap::RepeatChar)].clear();
  term::Description noWrap = xterm();
  noWrap.eatNewlineGlitch = false;
  term::Description kitty;
  ASSERT_TRUE(term::builtinDescription("xterm-kitty", kitty));
  const term::Style styles[] = {{}, {15, 8, 0}, {11, 8, 0}, {15, 12, 0}, {12, 15, 0}, {9, -1, 1}};
  const char* texts[] = {"a", "\xe2\x95\x90", " ", "\xe4\xb8\x96", "b"};
  uint32_t state = 7;
  auto next = [&](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (const term::Description* d : {&xterm(), const_cast<const term::Description*>(&plain),
                                     const_cast<const term::Description*>(&noWrap),
                                     const_cast<const term::Description*>(&kitty)}) {
    for (int round = 0; round < 300; ++round) {
      const int w = 1 + static_cast<int>(next(30)), h = 1 + static_cast<int>(next(8));
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " round " + std::to_string(round));
      Replay r(w, h, *d);
      ui::CellBuffer frame(w, h);
      for (int f = 0; f < 12; ++f) {
        for (int change = static_cast<int>(next(6)); change >= 0; --change) {
          const term::Style& style = styles[next(std::size(styles))];
          int x = static_cast<int>(next(static_cast<uint32_t>(w)));
          int y = static_cast<int>(next(static_cast<uint32_t>(h)));
          if (next(3) == 0) {
            frame.fill({x, y, 1 + static_cast<int>(next(static_cast<uint32_t>(w))),
                        1 + static_cast<int>(next(3))},
                       style);
            continue;
          }
          const char* text = texts[next(std::size(texts))];
          int width = ui::displayWidth(text);
          for (int n = 1 + static_cast<int>(next(static_cast<uint32_t>(w))); n > 0; --n) {
            x += frame.put(x, y, text, width, style, frame.bounds());
          }
        }
        if (next(2) == 0) {
          frame.setCursor(ui::Point{static_cast<int>(next(static_cast<uint32_t>(w))),
                                    static_cast<int>(next(static_cast<uint32_t>(h)))});
        } else {
          frame.setCursor(std::nullopt);
        }
        r.show(frame);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(Screen, ResizeClearsAndDrawsAgain) {
  testing_form::DbForm f;
  ui::Screen screen(xterm());
  (void)screen.render(f.draw(80, 24));
  vt::Emulator vt(60, 20);
  vt.feed("garbage from before the resize");
  std::string bytes = screen.render(f.draw(60, 20));
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  vt.feed(bytes);
  std::string why;
  EXPECT_TRUE(vt.shows(f.draw(60, 20), &why)) << why;
}

}  // namespace

namespace {

using keys::ch;
using keys::key;
using term::Key;

// Whether the emulated terminal shows `frame` wherever the two can agree: every cell but the
// ones of a cluster whose width terminals disagree on, which must hold that cluster at its first
// cell and nothing stale at its second, and the cursor.
bool inStep(const vt::Emulator& vt, const ui::CellBuffer& frame, std::string* why) {
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const ui::Cell& want = frame.at(x, y);
      const ui::Cell& have = vt.at(x, y);
      std::string where = std::to_string(x) + "," + std::to_string(y) + ": ";
      if (want.width > 0 && ui::widthDisputed(want.text)) {
        const ui::Cell& next = vt.at(x + 1, y);
        bool stale = want.width == 2 && !(next.text.empty() || next.text == " ");
        if (have.text != want.text || stale) {
          *why = where + "the cluster or a stale cell after it";
          return false;
        }
        x += want.width - 1;
        continue;
      }
      if (want.width == 0) continue;
      if (!vt::Emulator::looksAs(have, want)) {
        *why = where + "want '" + want.text + "' have '" + have.text + "'";
        return false;
      }
    }
  }
  if (frame.cursor() && (frame.cursor()->x != vt.cursorX() || frame.cursor()->y != vt.cursorY())) {
    *why = "cursor at " + std::to_string(vt.cursorX()) + "," + std::to_string(vt.cursorY());
    return false;
  }
  return true;
}

TEST(Screen, StaysInStepWhateverWidthATerminalGivesDisputedClusters) {
  const std::vector<term::KeyEvent> steps = {ch('x'),
                                             ch(U'\U0001F44D'),
                                             ch(U'\U0001F3FD'),
                                             ch('y'),
                                             key(Key::Left),
                                             key(Key::Backspace),  // x👍🏽y, Left, BS
                                             ch(U'\U0001F468'),
                                             ch(U'\u200D'),
                                             ch(U'\U0001F469'),
                                             ch('z'),  // a ZWJ sequence
                                             key(Key::Home),
                                             ch(U'\U0001F1E9'),
                                             ch(U'\U0001F1EA'),
                                             ch('a'),  // a flag
                                             ch(U'\u263A'),
                                             ch(U'\uFE0F'),
                                             key(Key::Right),
                                             key(Key::Delete),  // VS16
                                             key(Key::End),
                                             ch('!'),
                                             key(Key::Left),
                                             key(Key::Left),
                                             key(Key::Backspace),
                                             key(Key::Tab),
                                             ch(U'\U0001F44D'),
                                             ch(U'\U0001F3FB'),
                                             key(Key::Tab)};
  for (int disputedWidth : {1, 2, 4}) {
    SCOPED_TRACE(disputedWidth);
    testing_form::DbForm f;
    ui::Screen screen(xterm());
    vt::Emulator vt(80, 24);
    vt.setWidthOf([&](std::string_view c) { return ui::widthDisputed(c) ? disputedWidth : 0; });
    vt.feed(screen.render(f.draw(80, 24)));
    for (size_t i = 0; i < steps.size(); ++i) {
      f.form.handleKey(steps[i]);
      ui::CellBuffer frame = f.draw(80, 24);
      vt.feed(screen.render(frame));
      std::string why;
      ASSERT_TRUE(inStep(vt, frame, &why)) << "after step " << i << ": " << why;
    }
  }
}

TEST(Screen, AsciiOnlySendsNoHighByte) {
  testing_form::DbForm f;
  ui::Display ascii;
  ascii.asciiOnly = true;
  f.form.setDisplay(ascii);
  f.form.item(0).setText("caf\u00e9 \u4e16 \U0001F44D\U0001F3FD");
  for (const char* name : {"xterm-256color", "vt100", "linux"}) {
    SCOPED_TRACE(name);
    const term::Description description = *term::findDescription(name);
    ui::Screen screen(description, true);
    std::string bytes = screen.render(f.draw(16, 12)) + screen.render(f.draw(80, 24));
    for (char c : bytes) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  }
}

}  // namespace

#include "ui/screen.h"

#include <gtest/gtest.h>

#include "db_form.h"
#include "keys.h"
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
  Replay(int w, int h) : screen_(xterm()), vt_(w, h) {}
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

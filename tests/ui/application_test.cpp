#include "ui/application.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "db_form.h"
#include "fake_backend.h"
#include "keys.h"

namespace {

using keys::ch;
using keys::ctrl;
using keys::key;
using term::Key;
using testing_backend::FakeBackend;

term::Event mouse(int x, int y, bool press, bool motion = false) {
  term::MouseEvent m;
  m.x = x;
  m.y = y;
  m.button = term::MouseButton::Left;
  m.press = press;
  m.motion = motion;
  return m;
}

TEST(Application, OneWritePerChangedFrameAndNoneWhenNothingChanged) {
  cmd::DbFormApp w;
  FakeBackend b({{ch('a')}, {key(Key::Up)}, {ch('b'), ch('c')}, {ctrl('c')}});
  w.app.run(b);
  // First frame, 'a', nothing for Up, one frame for the batch "bc"; Ctrl-C draws nothing.
  ASSERT_EQ(b.writes.size(), 3u);
  EXPECT_LE(b.writes[0].size(), 8192u);
  EXPECT_EQ(w.form.item(0).text(), "abc");
}

TEST(Application, CtrlCStopsWhateverHasFocus) {
  for (size_t focus : {0u, 3u, 4u, 5u}) {
    cmd::DbFormApp w;
    w.form.setFocus(focus);
    FakeBackend b({{ctrl('c'), ch('x')}});
    w.app.run(b);                          // returns: the loop ended
    EXPECT_EQ(w.form.item(0).text(), "");  // the key after Ctrl-C was not handled
    EXPECT_EQ(w.form.focus(), focus);
  }
}

TEST(Application, SaveAndQuitStopFromTheirHandlers) {
  cmd::DbFormApp w;
  FakeBackend b({{ch('h'), key(Key::Enter), key(Key::Enter), key(Key::Enter), key(Key::Enter),
                  key(Key::Enter), ch('z')}});
  w.app.run(b);
  EXPECT_EQ(w.form.item(0).text(), "h");
  EXPECT_EQ(w.form.focus(), 4u);
  EXPECT_EQ(b.blocked, 0);
}

TEST(Application, EachButtonStopsTheRunWhenPressed) {
  for (size_t button : {4u, 5u}) {
    cmd::DbFormApp w;
    w.form.setFocus(button);
    FakeBackend b({{key(Key::Enter), key(Key::Tab)}});
    w.app.run(b);
    EXPECT_EQ(w.form.focus(), button);  // the Tab after the press was not handled
    EXPECT_EQ(b.writes.size(), 1u);     // nor was anything drawn after the first frame
  }
}

TEST(Application, HangupEndsTheRun) {
  cmd::DbFormApp w;
  FakeBackend b({{term::HangupEvent{}}});
  w.app.run(b);
  EXPECT_EQ(b.writes.size(), 1u);
}

TEST(Application, StopFromAnotherThreadWakesTheLoop) {
  cmd::DbFormApp w;
  FakeBackend b({}, false);
  std::thread t([&] {
    while (b.timesBlocked() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.app.stop();
  });
  w.app.run(b);
  t.join();
  EXPECT_EQ(b.blocked, 1);
}

TEST(Application, ResizeDrawsTheWholeFormAtTheNewSize) {
  cmd::DbFormApp w;
  FakeBackend b({{term::ResizeEvent{60, 20}}, {ctrl('c')}});
  w.app.run(b);
  ASSERT_EQ(b.writes.size(), 2u);
  EXPECT_NE(b.writes[1].find("\x1b[2J"), std::string::npos);
}

TEST(Application, ClicksAreRecognisedFromPressAndRelease) {
  cmd::DbFormApp w;
  int ms = 0;
  w.app.setClock([&] { return ui::Application::Clock::time_point(std::chrono::milliseconds(ms)); });
  const int times[] = {0, 1000, 2000, 3000, 3400, 5000, 7000};
  FakeBackend b({
      {mouse(20, 4, true), mouse(20, 4, false)},                            // databaseName
      {mouse(20, 6, true), mouse(21, 6, true, true), mouse(21, 6, false)},  // a drag: nothing
      {mouse(20, 6, true), mouse(22, 6, false)},                            // moved: nothing
      {mouse(20, 8, true), mouse(20, 8, false)},                            // password
      {mouse(20, 2, true), mouse(20, 2, false)},  // 400 ms later: a double click, ignored
      {mouse(20, 2, true), mouse(20, 2, false)},  // hostname
      {mouse(13, 10, true), mouse(13, 10, false), ch('x')},  // Quit: stops before the 'x'
  });
  b.beforeBatch = [&](size_t i) { ms = times[i]; };
  w.app.run(b);
  EXPECT_EQ(w.form.focus(), 5u);
  EXPECT_EQ(b.batches, 7u);
  EXPECT_EQ(w.form.item(0).text(), "");
}

TEST(Application, ClickFocusSequence) {
  cmd::DbFormApp w;
  int ms = 0;
  w.app.setClock([&] { return ui::Application::Clock::time_point(std::chrono::milliseconds(ms)); });
  std::vector<size_t> focus;
  FakeBackend b({
      {mouse(20, 4, true), mouse(20, 4, false)},                            // databaseName
      {mouse(20, 6, true), mouse(21, 6, true, true), mouse(21, 6, false)},  // a drag: nothing
      {mouse(20, 6, true), mouse(22, 6, false)},                            // moved: nothing
      {mouse(20, 8, true), mouse(20, 8, false)},                            // password
      {mouse(20, 2, true), mouse(20, 2, false)},  // within 500 ms: a double click, ignored
      {mouse(20, 2, true), mouse(20, 2, false)},  // hostname
  });
  const int times[] = {0, 1000, 2000, 3000, 3400, 5000};
  b.beforeBatch = [&](size_t i) {
    if (i > 0) focus.push_back(w.form.focus());
    ms = times[i];
  };
  w.app.run(b);
  focus.push_back(w.form.focus());
  EXPECT_EQ(focus, (std::vector<size_t>{1, 1, 1, 3, 3, 0}));
}

TEST(Application, AClickAfterAResizeIsReadAgainstTheNewLayout) {
  // Eight rows with Save focused move the buttons up to row 5, which is blank at 80x24.
  cmd::DbFormApp w;
  w.form.setFocus(w.form.button(0));
  FakeBackend b({{term::ResizeEvent{80, 8}, mouse(13, 5, true), mouse(13, 5, false), ch('x')}});
  w.app.run(b);
  EXPECT_EQ(w.form.focus(), 5u);
  EXPECT_EQ(b.writes.size(), 1u);  // Quit stopped the run before the frame at the new size
}

TEST(Application, MouseOffIgnoresClicks) {
  cmd::DbFormApp w;
  w.app.enableMouse(false);
  FakeBackend b({{mouse(20, 4, true), mouse(20, 4, false)}});
  w.app.run(b);
  EXPECT_EQ(w.form.focus(), 0u);
}

}  // namespace

namespace {

TEST(Application, EveryResizeRepaintsTheWholeScreenEvenAtTheSameSize) {
  // After a resume the terminal comes back with the same size and unknown contents.
  cmd::DbFormApp w;
  FakeBackend b({{term::ResizeEvent{80, 24}}, {ch('a')}, {term::ResizeEvent{80, 24}}});
  w.app.run(b);
  ASSERT_EQ(b.writes.size(), 4u);
  for (size_t i : {0u, 1u, 3u}) EXPECT_NE(b.writes[i].find("\x1b[2J"), std::string::npos) << i;
  EXPECT_EQ(b.writes[2].find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(b.writes[1].size(), b.writes[0].size());
}

TEST(Application, APasteFillsTheFocusedFieldAndPressesNothing) {
  cmd::DbFormApp w;
  FakeBackend b({{term::PasteEvent{"db.example.org\r"}, term::PasteEvent{"\rshop\r"}},
                 {key(Key::Tab), key(Key::Tab), key(Key::Tab), key(Key::Tab)},
                 {term::PasteEvent{"\r\r"}},
                 {ch('x')}});
  w.app.run(b);
  EXPECT_EQ(w.form.item(0).text(), "db.example.orgshop");
  EXPECT_EQ(w.form.item(1).text(), "");
  EXPECT_EQ(w.form.focus(), 4u);   // on Save, which the paste did not press
  EXPECT_EQ(b.writes.size(), 3u);  // the loop ran to the hang-up at the end
}

TEST(Application, TheRootIsToldWhatTheTerminalCanShow) {
  term::Description vt100 = *term::findDescription("vt100");
  ui::Display d = ui::Application::displayFor(vt100, true);
  EXPECT_EQ(d.colors, 0);
  EXPECT_TRUE(d.bold && d.underline && d.reverse && d.asciiOnly);
  EXPECT_FALSE(d.hideCursor);  // the vt100 has no civis
  d = ui::Application::displayFor(*term::findDescription("xterm-256color"), false);
  EXPECT_EQ(d, ui::Display{});
}

}  // namespace

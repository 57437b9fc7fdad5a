#include "term/screen_modes.h"

#include <gtest/gtest.h>

#include <string>

namespace term {
namespace {

TEST(MergePrivateModes, AdjacentChangesOfOneKindBecomeOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"\x1b[?1049l\x1b[?1000l", "\x1b[?1049;1000l"},
      {"\x1b[?25h\x1b[?1049l\x1b[?1l", "\x1b[?25h\x1b[?1049;1l"},  // h and l stay apart
      {"\x1b[?1l\x1b>\x1b[?1000l", "\x1b[?1l\x1b>\x1b[?1000l"},    // something between
      {"\x1b[?1;2h\x1b[?3h", "\x1b[?1;2;3h"},
      {"\x1b[1049l\x1b[?1l", "\x1b[1049l\x1b[?1l"},  // not a private mode
      {"\x1b[?l\x1b[?1l", "\x1b[?l\x1b[?1l"},        // no mode in it
      {"\x1b[?12", "\x1b[?12"},                      // cut short
      {"", ""},
  };
  for (auto& [bytes, want] : cases) EXPECT_EQ(mergePrivateModes(bytes), want) << bytes;
}

Description builtin(const char* name) {
  Description d;
  EXPECT_TRUE(builtinDescription(name, d));
  return d;
}

// The take-over sets the alternate screen, the hidden cursor, the keypad, the mouse and paste;
// the give-back undoes those, resets the attributes and clears what the form showed, and
// nothing else.
TEST(ScreenModes, TakeOverAndGiveBackPerTerminal) {
  struct Case {
    const char* terminal;
    bool lineDrawing;
    std::string takeOver, giveBack;
  } cases[] = {
      {"xterm-256color", false, "\x1b[?25l\x1b[?2004;1000;1006;1049;1h\x1b=",
       "\x1b[?25h\x1b[m\x1b[2J\x1b[?1049;1006;1000;2004;1l\x1b>"},
      {"rxvt", false,
       "\x1b[?25l\x1b[?1000;1006h\x1b"
       "7\x1b[?47h\x1b=",
       "\x1b[?25h\x1b[m\x1b[2J\x1b[2J\x1b[?47l\x1b"
       "8\x1b[?1006;1000l\x1b>"},
      {"rxvt-unicode", false, "\x1b[?25l\x1b[?2004;1000;1006;1049h\x1b=",
       "\x1b[?25h\x1b[m\x1b[2J\x1b[r\x1b[?1049;1006;1000;2004l\x1b>"},
      // No alternate screen: the form is cleared away, and the cursor goes home, with the
      // attributes reset and the line-drawing set left once.
      {"linux", true, "\x1b[?25l\x1b[?1c\x1b[?1000;1006h",
       "\x1b[?25h\x1b[?0c\x0f\x1b[m\x1b[H\x1b[J\x1b[?1006;1000l"},
      {"vt100", true, "\x1b[?1h\x1b=\x1b(B\x1b)0", "\x0f\x1b[m\x1b[H\x1b[J\x1b[?1l\x1b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    ScreenModes m = screenModes(builtin(c.terminal), true, c.lineDrawing);
    EXPECT_EQ(m.takeOver, c.takeOver);
    EXPECT_EQ(m.giveBack, c.giveBack);
  }
  // Without the mouse asked for, no mouse mode is touched.
  ScreenModes quiet = screenModes(builtin("xterm-256color"), false, false);
  EXPECT_EQ(quiet.takeOver.find("1000"), std::string::npos);
  EXPECT_EQ(quiet.giveBack.find("1000"), std::string::npos);
}

// What a give-back costs on the terminals people use: the modes undone, the clear and the
// attributes reset, 40 bytes on xterm.
TEST(ScreenModes, GiveBackIsShort) {
  for (const char* name :
       {"xterm-256color", "tmux-256color", "screen-256color", "xterm-kitty", "linux", "vt220"}) {
    EXPECT_LE(screenModes(builtin(name), true, false).giveBack.size(), 40u)
        << name << ": " << screenModes(builtin(name), true, false).giveBack;
  }
}

}  // namespace
}  // namespace term

#include "term/description.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "base/process.h"

namespace term {
namespace {

// One entry mixes flags, decimal and hexadecimal numbers, strings and a cancelled capability.
// Escapes are decoded while parsing, but % codes must survive untouched, because expandParams
// needs them later: cup keeps its %i and %p1.
TEST(ParseInfocmp, SkipsCommentsAndReadsEveryKindOfCapability) {
  auto d = parseInfocmp(
      "#\tReconstructed via infocmp from file: /x/y\n"
      "# another comment\n"
      "fake|a fake terminal, with commas,\n"
      "\tam,\n"
      "\tbce,\n"
      "\tcolors#0x100,\n"
      "\tcols#80,\n"
      "\tclear=\\E[H\\E[2J$<50>,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH,\n"
      "\tkbs=^?,\n"
      "\tkf1=^[OP,\n"
      "\tkcuu1=\\EOA,\n"
      "\tsmcup=a\\,b\\:c\\^d\\\\e\\072\\s\\n\\r\\t\\b\\f\\0,\n"
      "\trmcup@,\n");
  // This has to be an ASSERT, since the lines below dereference d, which holds a description only
  // on success.
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->name, "fake");
  EXPECT_EQ(d->colors, 256);
  EXPECT_TRUE(d->autoMargin);
  EXPECT_TRUE(d->backColorErase);
  // The entry never mentions this flag, so it checks the default.
  EXPECT_FALSE(d->eatNewlineGlitch);
  EXPECT_EQ(d->get(Cap::ClearScreen), "\x1b[H\x1b[2J");  // padding dropped
  EXPECT_EQ(d->get(Cap::CursorAddress), "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(d->get(Cap::KeyBackspace), "\x7f");
  EXPECT_EQ(d->get(Cap::KeyF1), "\x1bOP");
  EXPECT_EQ(d->get(Cap::KeyUp), "\x1bOA");
  // The length is given because the text ends in a NUL, which a plain C string would lose. It
  // counts 11 characters up to the space, where \072 is octal for a second colon, then five
  // control characters and the NUL.
  EXPECT_EQ(d->get(Cap::EnterCaMode), std::string("a,b:c^d\\e: \n\r\t\b\f\0", 17));
  EXPECT_FALSE(d->has(Cap::ExitCaMode));
}

// The built-in terminals are composed of parts in which a later line wins and "@" cancels.
TEST(ParseInfocmp, LaterLinesWinAndCancelsClear) {
  auto d = parseInfocmp(
      "t|t,\n\tam,\n\tbce,\n\tcolors#8,\n\tsetaf=\\E[3%p1%dm,\n\tbold=\\E[1m,\n"
      "\tbold=\\E[2m,\n\tam@,\n\tcolors@,\n\tsmul=x,\n\tsmul@,\n");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_FALSE(d->autoMargin);
  EXPECT_TRUE(d->backColorErase);
  EXPECT_EQ(d->colors, 0);
  // No line cancels setaf. It goes because the colour count ends at 0, although the count was
  // still 8 when setaf was read, so the final count decides.
  EXPECT_FALSE(d->has(Cap::SetForeground));
  EXPECT_EQ(d->get(Cap::EnterBold), "\x1b[2m");
  EXPECT_FALSE(d->has(Cap::EnterUnderline));
}

// The loop relies on the enumerators running from 0 without gaps up to Count, which is an end mark
// and has no name. insert() gives false in second for a name already in the set, which exposes two
// capabilities sharing one.
TEST(CapNames, EveryCapabilityHasItsOwnTerminfoName) {
  const std::pair<Cap, const char*> cases[] = {
      {Cap::EnterCaMode, "smcup"}, {Cap::KeyBacktab, "kcbt"}, {Cap::OrigPair, "op"},
      {Cap::AcsChars, "acsc"},     {Cap::EnterPaste, "BE"},   {Cap::ExitPaste, "BD"},
  };
  for (auto& [cap, name] : cases) EXPECT_EQ(capName(cap), name);
  EXPECT_EQ(capName(Cap::Count), "");
  // The set holds views, not copies, so the names must outlive the loop.
  std::set<std::string_view> names;
  for (size_t i = 0; i < static_cast<size_t>(Cap::Count); ++i) {
    EXPECT_TRUE(names.insert(capName(static_cast<Cap>(i))).second) << i;
  }
}

// The cases are, in order, an indent of spaces instead of a tab, a last line without its comma, an
// empty line inside the entry, and input with nothing left once comments are skipped. The message
// repeats the offending line with its indent, so the last two end right after the colon and space.
TEST(ParseInfocmp, RejectsLinesWithoutTabOrComma) {
  const char* cases[][2] = {
      {"x|y,\n\tam,\n  bold=\\E[1m,\n", "malformed infocmp:   bold=\\E[1m,"},
      {"x|y,\n\tbold=\\E[1m\n", "malformed infocmp: \tbold=\\E[1m"},
      {"x|y,\n\n\tam,\n", "malformed infocmp: "},
      {"# only a comment\n", "malformed infocmp: "},
  };
  for (auto& c : cases) {
    auto d = parseInfocmp(c[0]);
    ASSERT_FALSE(d.ok()) << c[0];
    EXPECT_EQ(d.error().message, c[1]);
  }
}

// Counts come down to a supported size: 88 lies between 16 and 256 and becomes 16, and 0x1000000
// becomes 256. An entry with no colors line counts as 0 and loses setaf.
TEST(ParseInfocmp, ColourCountsAreNarrowedToWhatWeDrive) {
  const std::pair<const char*, int> cases[] = {{"colors#8", 8},           {"colors#16", 16},
                                               {"colors#88", 16},         {"colors#256", 256},
                                               {"colors#0x1000000", 256}, {"cols#80", 0}};
  for (auto& [cap, colors] : cases) {
    // setaf stands before the count, so whether to keep it cannot be settled when its own line is
    // read.
    auto d = parseInfocmp(std::string("t|t,\n\tsetaf=\\E[3%p1%dm,\n\t") + cap + ",\n");
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->colors, colors) << cap;
    EXPECT_EQ(d->has(Cap::SetForeground), colors > 0) << cap;
  }
}

TEST(ExpandParams, TerminfoLanguage) {
  const char* k256 = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  struct Case {
    const char* pattern;
    int p1, p2;
    const char* want;
  } cases[] = {
      {"\x1b[%i%p1%d;%p2%dH", 0, 0, "\x1b[1;1H"},
      {"\x1b[%i%p1%d;%p2%dH", 4, 79, "\x1b[5;80H"},
      {k256, 3, 0, "\x1b[33m"},
      {k256, 11, 0, "\x1b[93m"},
      {k256, 200, 0, "\x1b[38;5;200m"},
      {"%p1%{2}%*%p2%+%d", 5, 3, "13"},
      {"%p1%c", 'A', 0, "A"},
      {"%p1%02d|%p1%x|%p1%3d", 7, 0, "07|7|  7"},
      {"%p1%x|%p1%X|%p1%o|%p1%#x|%p1%#o", 255, 0, "ff|FF|377|0xff|0377"},
      {"%p1%p2%/%d|%p2%p1%/%d", 7, 2, "3|0"},
      // A cup that sends the column in BCD (intertube2's).
      {"\x0e%p1%c\x10%p2%{10}%/%{16}%*%p2%{10}%m%+%c", 5, 23, "\x0e\x05\x10#"},
      {"%p1%~%d|%p2%~%~%d", 5, 3, "-6|3"},
      {"%p2%p1%l%+%d", 5, 3, "3"},  // a number has no string length: 0
      {"%p1%{3}%-%d|%{3}%p1%-%d", 5, 0, "2|-2"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", 2, 0, "two"},
      {"%?%p1%tyes%;%?%p2%tno%;", 1, 0, "yes"},
      {"%p1%Pa%ga%ga%+%d", 4, 0, "8"},
      {"%'a'%d%%", 0, 0, "97%"},
      {"%p1%p2%>%!%d", 5, 3, "0"},
      {"%+%+%d", 0, 0, "0"},                                        // stack underflow is harmless
      {"%{2000000000}%{2000000000}%*%{0}%/%d", 0, 0, "0"},          // overflow wraps, x/0 is 0
      {"%p1%99999999d", 1, 0, "                               1"},  // padding is bounded
  };
  for (auto& c : cases) EXPECT_EQ(expandParams(c.pattern, c.p1, c.p2), c.want) << c.pattern;
}

TEST(FindDescription, BuiltInForCommonTerminals) {
  for (const char* name : {"xterm",
                           "xterm-256color",
                           "screen",
                           "screen-256color",
                           "tmux",
                           "tmux-256color",
                           "linux",
                           "vt100",
                           "vt220",
                           "rxvt",
                           "rxvt-unicode",
                           "rxvt-unicode-256color",
                           "alacritty",
                           "kitty",
                           "xterm-kitty",
                           "foot",
                           "wezterm",
                           "gnome-256color",
                           "vte-256color",
                           "konsole",
                           "konsole-256color",
                           "st",
                           "st-256color"}) {
    Description d;
    ASSERT_TRUE(builtinDescription(name, d)) << name;
    // The name must be the one asked for, even where several names could share the same
    // capabilities.
    EXPECT_EQ(d.name, name);
    EXPECT_TRUE(d.has(Cap::CursorAddress)) << name;
    EXPECT_TRUE(d.has(Cap::ClearScreen)) << name;
    EXPECT_TRUE(d.has(Cap::ExitAttributes)) << name;
  }
  Description d;
  EXPECT_FALSE(builtinDescription("dumb", d));
}

// What the built-in terminals say where they differ from one another.
TEST(FindDescription, BuiltInTerminalsAsTheTerminalsAre) {
  // An empty want means the terminal lacks the capability, as get() gives empty text then. The
  // line drawing rows belong together: xterm switches the G0 set itself with ESC ( 0, while screen
  // first loads line drawing into G1 through EnableAcs and then only shifts to it with the byte
  // 0x0e.
  struct Case {
    const char* name;
    Cap cap;
    const char* want;
  } cases[] = {
      {"linux", Cap::KeyBacktab, "\x1b\t"},  // ESC TAB, not xterm's CSI Z
      {"linux", Cap::KeyMouse, "\x1b[M"},
      {"linux", Cap::EnterPaste, ""},  // the console has no bracketed paste
      {"xterm-256color", Cap::EnterPaste, "\x1b[?2004h"},
      {"tmux-256color", Cap::ExitPaste, "\x1b[?2004l"},
      {"xterm", Cap::EnterAcsMode, "\x1b(0"},
      {"screen", Cap::EnterAcsMode, "\x0e"},
      {"screen", Cap::EnableAcs, "\x1b(B\x1b)0"},
      {"screen", Cap::ColumnAddress, ""},
      {"vt100", Cap::KeyBacktab, ""},
      {"vt100", Cap::KeyBackspace, "\b"},
      {"vt220", Cap::CursorInvisible, "\x1b[?25l"},
  };
  for (auto& c : cases) {
    Description d;
    ASSERT_TRUE(builtinDescription(c.name, d)) << c.name;
    EXPECT_EQ(d.get(c.cap), c.want) << c.name << " " << capName(c.cap);
  }
  Description vt220;
  ASSERT_TRUE(builtinDescription("vt220", vt220));
  EXPECT_EQ(vt220.colors, 0);
  EXPECT_EQ(vt220.lineDrawingChar('q'), 'q');
  // A character without a line drawing counterpart gives 0, not itself.
  EXPECT_EQ(vt220.lineDrawingChar('?'), 0);
}

// Whether an erase fills with the current background, the erases themselves and REP decide what the
// form sends and how it looks: the built-in terminals say what the system's database says of them.
// tmux is the one exception: its entry leaves bce out, yet it erases with the current background
// (as its pane shows in the end-to-end tests).
TEST(FindDescription, BuiltInErasesAsTheSystemDatabaseHasThem) {
  int compared = 0;
  for (const char* name : {"xterm",
                           "xterm-256color",
                           "screen",
                           "screen-256color",
                           "tmux",
                           "tmux-256color",
                           "linux",
                           "vt100",
                           "vt220",
                           "rxvt",
                           "rxvt-unicode",
                           "rxvt-unicode-256color",
                           "alacritty",
                           "kitty",
                           "xterm-kitty",
                           "gnome-256color",
                           "vte-256color",
                           "konsole",
                           "konsole-256color",
                           "st",
                           "st-256color",
                           "xterm-direct"}) {
    SCOPED_TRACE(name);
    auto text = base::runCapture({"infocmp", "-1", "--", name});
    if (!text.ok()) continue;  // an entry this system does not carry
    auto system = parseInfocmp(*text);
    ASSERT_TRUE(system.ok()) << system.error().message;
    Description builtin;
    ASSERT_TRUE(builtinDescription(name, builtin));
    EXPECT_EQ(builtin.get(Cap::EraseChars), system->get(Cap::EraseChars));
    EXPECT_EQ(builtin.get(Cap::ClrEol), system->get(Cap::ClrEol));
    // st's entries gained rep in Debian 13's database, not in 12's: ours go without it, which
    // only spends more bytes where the terminal has it.
    const bool repSinceDebian13 = std::string_view(name).starts_with("st");
    if (!repSinceDebian13 || !builtin.get(Cap::RepeatChar).empty()) {
      EXPECT_EQ(builtin.get(Cap::RepeatChar), system->get(Cap::RepeatChar));
    }
    bool multiplexer = std::string_view(name).starts_with("tmux");
    EXPECT_EQ(builtin.backColorErase, system->backColorErase || multiplexer);
    ++compared;
  }
  // ncurses-term carries every one of them; without it the comparison would prove nothing.
  EXPECT_GT(compared, 15);
}

// The system's database answers for names we do not carry ourselves.
TEST(FindDescription, AsksInfocmpForOtherNames) {
  auto d = findDescription("ansi");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->name, "ansi");
  EXPECT_EQ(d->colors, 8);
  // Row 2 and column 3 count from zero, and the entry's own %i makes them 3 and 4.
  EXPECT_EQ(expandParams(d->get(Cap::CursorAddress), 2, 3), "\x1b[3;4H");

  auto missing = findDescription("no-such-terminal-here");
  ASSERT_FALSE(missing.ok());
  // The error carries the exit status of infocmp, not the text it prints.
  EXPECT_EQ(missing.error().message, "exit status 1");

  // An empty TERM and one that looks like an option are names, not options.
  for (const char* name : {"", "-x"}) {
    // Read as an option, -x would leave infocmp without a name, and it would then describe the
    // terminal in TERM and could succeed.
    auto odd = findDescription(name);
    ASSERT_FALSE(odd.ok()) << name;
    EXPECT_EQ(odd.error().message, "exit status 1") << name;
  }
}

}  // namespace
}  // namespace term

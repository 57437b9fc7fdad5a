/*
 * Pins down, byte for byte, the two text forms the slog formatter gives a log entry: the plain
 * key=value line and the coloured terminal line. The helpers build entries that share one fixed
 * instant, so expected strings can be written out in full. Plain lines carry a local timestamp, so
 * those tests hold a TimeZone object for as long as they format. Terminal lines show a counter
 * passed in by the caller instead of a date, so their tests pin no zone.
 */
#include "scoped_env.h"
#include "slog/format.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

using slog::Entry;
using slog::Level;

// 2020-11-02 13:03:07 UTC, which is 14:03:07 one hour east of Greenwich.
const slog::Clock::time_point kWhen = slog::Clock::from_time_t(1604322187);

// Pins the process's time zone for one test and puts the old one back afterwards.
class TimeZone {
 public:
  // The member initialiser puts the zone into TZ before the body runs, so this tzset() makes the C
  // library take up the new value.
  explicit TimeZone(const char* zone) : env_("TZ", zone) { tzset(); }

 private:
  // Declared first, so destroyed last: the C library reads TZ again once the old value is back.
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;
  testing_support::ScopedEnv env_;
};

Entry entry(Level level, std::string message, slog::Fields fields = {}) {
  // Every entry carries kWhen, so only the pinned zone can change the time in a plain line.
  return Entry{kWhen, level, std::move(message), std::move(fields)};
}

// appendValue adds to the end of its string, so starting from an empty one leaves just the text of
// this value.
std::string value(std::string_view text) {
  std::string out;
  slog::appendValue(out, text);
  return out;
}

TEST(PlainForm, MatchesTheLogFileLines) {
  // POSIX zone strings count hours west of Greenwich as positive, so "-1" is one hour east and
  // 13:03:07 UTC prints as 14:03:07+01:00.
  TimeZone zone("<+01>-1");
  EXPECT_EQ(slog::formatPlain(entry(Level::Warning, "zero length input value not allowed",
                                    {{"toolkit", "form"}})),
            "time=\"2020-11-02T14:03:07+01:00\" level=warning "
            "msg=\"zero length input value not allowed\" toolkit=form\n");
  EXPECT_EQ(slog::formatPlain(entry(Level::Info, "Failed to log to file, using default stderr")),
            "time=\"2020-11-02T14:03:07+01:00\" level=info "
            "msg=\"Failed to log to file, using default stderr\"\n");
  EXPECT_EQ(slog::formatPlain(entry(Level::Fatal, "$HOME is not defined")),
            "time=\"2020-11-02T14:03:07+01:00\" level=fatal msg=\"$HOME is not defined\"\n");
}

TEST(PlainForm, TimestampOffsets) {
  struct Case {
    const char* zone;
    const char* stamp;
  };
  // The signs in the zone strings are the reverse of those in the stamps: "3:30" is west, so
  // 13:03:07 becomes 09:33:07-03:30.
  const Case cases[] = {
      {"UTC0", "2020-11-02T13:03:07Z"},
      // Zero offset at this instant though the zone has summer time: still "Z".
      {"GMT0BST,M3.5.0/1,M10.5.0", "2020-11-02T13:03:07Z"},
      {"<-0330>3:30", "2020-11-02T09:33:07-03:30"},
      {"<+0545>-5:45", "2020-11-02T18:48:07+05:45"},
  };
  for (const Case& c : cases) {
    TimeZone zone(c.zone);
    std::string out;
    // With 999 ms added the expected second is still 07: the fraction is dropped, not rounded up.
    slog::appendTimestamp(out, kWhen + std::chrono::milliseconds(999));
    EXPECT_EQ(out, c.stamp) << c.zone;
  }
}

TEST(PlainForm, LevelWords) {
  TimeZone zone("UTC0");
  const char* words[] = {"panic", "fatal", "error", "warning", "info", "debug", "trace"};
  // The cast ties the word list to the numeric order of Level, from panic at 0 to trace at 6;
  // reordering the enum breaks this test.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(slog::formatPlain(entry(static_cast<Level>(i), "m")),
              std::string("time=\"2020-11-02T13:03:07Z\" level=") + words[i] + " msg=m\n");
  }
}

TEST(PlainForm, ValuesBareQuotedAndEscaped) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"form", "form"},
      {"", ""},
      {"Az09-._/@^+", "Az09-._/@^+"},
      {"a b", "\"a b\""},
      {"a:b", "\"a:b\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x01\x1b\x1f", 4), "\"\\x00\\x01\\x1b\\x1f\""},
      {"\x7f", "\"\\u007f\""},
      {"\xc2\x85", "\"\\u0085\""},                   // NEL, a C1 control
      {"\xc2\xa0", "\"\\u00a0\""},                   // no-break space
      {"\xe3\x80\x80", "\"\\u3000\""},               // ideographic space
      {"\xe2\x80\xa8", "\"\\u2028\""},               // line separator
      {"\xe2\x80\x8b", "\"\\u200b\""},               // zero width space, a format character
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},       // language tag, above U+FFFF
      {"\xf4\x8f\xbf\xbf", "\"\\U0010ffff\""},       // unassigned
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // an emoji is a symbol: printable
      {"\xe3\x83\x84", "\"\xe3\x83\x84\""},          // ツ
      {"e\xcc\x81", "\"e\xcc\x81\""},                // combining mark
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // a real U+FFFD is a symbol
      {"\xff", "\"\\xff\""},
      {"a\xc3", "\"a\\xc3\""},                           // truncated sequence
      {"\xe2\x82z", "\"\\xe2\\x82z\""},                  // truncated in the middle
      {"\xc0\xaf", "\"\\xc0\\xaf\""},                    // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},           // surrogate
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // above U+10FFFF
      {"\x80\xe3\x83\x84", "\"\\x80\xe3\x83\x84\""},     // stray continuation, then ツ
  };
  for (const Case& c : cases) EXPECT_EQ(value(c.in), c.out) << c.in;
}

TEST(PlainForm, FieldsSortedClashesMovedEmptyBare) {
  TimeZone zone("UTC0");
  // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(slog::formatPlain(entry(Level::Info, "m", {{"b", "1"}, {"B", "2"}, {"a", "3"}})),
            "time=\"2020-11-02T13:03:07Z\" level=info msg=m B=2 a=3 b=1\n");
  // Sorting uses the names after the move: the three clashing keys land under "f", between "a" and
  // "z".
  EXPECT_EQ(slog::formatPlain(
                entry(Level::Info, "m",
                      {{"msg", "x"}, {"time", "t t"}, {"level", "l"}, {"a", "1"}, {"z", "2"}})),
            "time=\"2020-11-02T13:03:07Z\" level=info msg=m a=1 fields.level=l fields.msg=x "
            "fields.time=\"t t\" z=2\n");
  // The moved value wins over a field that already carried the prefixed name.
  EXPECT_EQ(slog::formatPlain(entry(Level::Info, "m", {{"msg", "new"}, {"fields.msg", "old"}})),
            "time=\"2020-11-02T13:03:07Z\" level=info msg=m fields.msg=new\n");
  // Keys are never quoted; empty values stay bare.
  EXPECT_EQ(slog::formatPlain(entry(Level::Info, "m", {{"a key", ""}})),
            "time=\"2020-11-02T13:03:07Z\" level=info msg=m a key=\n");
}

TEST(PlainForm, Messages) {
  TimeZone zone("UTC0");
  // An empty message drops the msg key altogether, whereas a field with an empty value keeps its
  // key.
  EXPECT_EQ(slog::formatPlain(entry(Level::Warning, "", {{"k", "v"}})),
            "time=\"2020-11-02T13:03:07Z\" level=warning k=v\n");
  EXPECT_EQ(slog::formatPlain(entry(Level::Info, "hello")),
            "time=\"2020-11-02T13:03:07Z\" level=info msg=hello\n");
  // Here the trailing line feed is kept and escaped; the terminal form drops it.
  EXPECT_EQ(slog::formatPlain(entry(Level::Info, "a \"q\"\\\t\n")),
            "time=\"2020-11-02T13:03:07Z\" level=info msg=\"a \\\"q\\\"\\\\\\t\\n\"\n");
}

TEST(TerminalForm, MatchesTheWorkedExamples) {
  EXPECT_EQ(
      slog::formatTerminal(entry(Level::Info, "Failed to log to file, using default stderr"), 12),
      "\x1b[36mINFO\x1b[0m[0012] Failed to log to file, using default stderr  \n");
  // The message is 35 characters long, so 9 spaces bring it to the 44 column width. One space then
  // closes the message and another precedes the field.
  EXPECT_EQ(
      slog::formatTerminal(
          entry(Level::Warning, "zero length input value not allowed", {{"toolkit", "form"}}), 83),
      "\x1b[33mWARN\x1b[0m[0083] zero length input value not allowed" + std::string(9, ' ') +
          "  \x1b[33mtoolkit\x1b[0m=form\n");
}

// Labels are the first four letters of the level word in capitals, and the three most severe
// levels share red.
TEST(TerminalForm, LabelsAndColours) {
  const char* starts[] = {"\x1b[31mPANI", "\x1b[31mFATA", "\x1b[31mERRO", "\x1b[33mWARN",
                          "\x1b[36mINFO", "\x1b[37mDEBU", "\x1b[37mTRAC"};
  for (int i = 0; i < 7; ++i) {
    const std::string line = slog::formatTerminal(entry(static_cast<Level>(i), "m"), 0);
    EXPECT_EQ(line, std::string(starts[i]) + "\x1b[0m[0000] m" + std::string(43, ' ') + " \n");
  }
}

TEST(TerminalForm, MessageWidthCounterAndFields) {
  const std::string head = "\x1b[36mINFO\x1b[0m";
  EXPECT_EQ(slog::formatTerminal(entry(Level::Info, ""), 5),
            head + "[0005] " + std::string(44, ' ') + " \n");
  // Four digits is a minimum for the counter, so a longer one is printed whole.
  EXPECT_EQ(slog::formatTerminal(entry(Level::Info, "m"), 12345),
            head + "[12345] m" + std::string(43, ' ') + " \n");
  // Width counts code points, not bytes.
  EXPECT_EQ(slog::formatTerminal(entry(Level::Info, "\xe3\x83\x84\xe3\x83\x84"), 0),
            head + "[0000] \xe3\x83\x84\xe3\x83\x84" + std::string(42, ' ') + " \n");
  // One character over the 44 columns: the message is neither cut nor padded, and just the closing
  // space follows.
  const std::string long45(45, 'x');
  EXPECT_EQ(slog::formatTerminal(entry(Level::Info, long45), 0), head + "[0000] " + long45 + " \n");
  // Written unchanged, with one trailing line feed dropped.
  EXPECT_EQ(slog::formatTerminal(entry(Level::Info, "a\t\"b\"\n\n"), 0),
            head + "[0000] a\t\"b\"\n" + std::string(38, ' ') + " \n");
  // Keys take the colour of the level, while sorting, quoting and the "fields." prefix work as in
  // the plain form, even though this form prints no msg key of its own.
  EXPECT_EQ(
      slog::formatTerminal(entry(Level::Error, "m", {{"b", "x y"}, {"msg", ""}, {"B", "1"}}), 0),
      "\x1b[31mERRO\x1b[0m[0000] m" + std::string(43, ' ') +
          "  \x1b[31mB\x1b[0m=1 \x1b[31mb\x1b[0m=\"x y\" \x1b[31mfields.msg\x1b[0m=\n");
}

}  // namespace

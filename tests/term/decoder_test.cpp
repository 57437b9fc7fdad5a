#include "term/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace term {
namespace {

KeyEvent k(Key key, const char* mods = "") {
  KeyEvent e;
  e.key = key;
  for (const char* m = mods; *m; ++m) {
    if (*m == 'a') e.alt = true;
    if (*m == 'c') e.ctrl = true;
    if (*m == 's') e.shift = true;
  }
  return e;
}

KeyEvent ch(char32_t c, const char* text, const char* mods = "") {
  KeyEvent e = k(Key::Char, mods);
  e.ch = c;
  e.text = text;
  return e;
}

KeyEvent ctrl(char c, const char* mods = "c") {
  KeyEvent e = k(Key::Char, mods);
  e.ch = static_cast<char32_t>(c);
  return e;
}

MouseEvent mouse(MouseButton b, int x, int y, bool press = true, const char* mods = "") {
  MouseEvent m;
  m.button = b;
  m.x = x;
  m.y = y;
  m.press = press;
  for (const char* p = mods; *p; ++p) {
    if (*p == 'm') m.motion = true;
    if (*p == 'c') m.ctrl = true;
    if (*p == 'a') m.alt = true;
    if (*p == 's') m.shift = true;
  }
  return m;
}

const KeyEvent kFffd = ch(0xFFFD, "\xef\xbf\xbd");

std::string show(const std::vector<Event>& events) {
  std::string s;
  for (const Event& e : events) {
    if (auto* key = std::get_if<KeyEvent>(&e)) {
      s += "key(" + std::to_string(static_cast<int>(key->key)) +
           " ch=" + std::to_string(static_cast<uint32_t>(key->ch)) + " text=" + key->text +
           (key->alt ? " alt" : "") + (key->ctrl ? " ctrl" : "") + (key->shift ? " shift" : "") +
           ") ";
    } else if (auto* m = std::get_if<MouseEvent>(&e)) {
      s += "mouse(" + std::to_string(static_cast<int>(m->button)) + " " + std::to_string(m->x) +
           "," + std::to_string(m->y) + (m->press ? " press" : " release") +
           (m->motion ? " motion" : "") + (m->alt ? " alt" : "") + (m->ctrl ? " ctrl" : "") +
           (m->shift ? " shift" : "") + ") ";
    } else if (auto* p = std::get_if<PasteEvent>(&e)) {
      s += "paste(" + p->text + ") ";
    } else {
      s += "other ";
    }
  }
  return s;
}

// Feeds the pieces in order and lets the Escape pause pass at the end.
std::vector<Event> decode(const std::vector<std::string>& pieces,
                          const Description* description = nullptr) {
  Decoder decoder(description);
  std::vector<Event> out;
  for (const std::string& piece : pieces) decoder.feed(piece, out);
  if (decoder.pending()) decoder.timeout(out);
  EXPECT_FALSE(decoder.pending());
  return out;
}

struct Case {
  std::string bytes;
  std::vector<Event> want;
};

// Every case is also fed cut at every byte, and one byte at a time: a read may end anywhere.
void check(const std::vector<Case>& cases, const Description* description = nullptr) {
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes: " + c.bytes);
    EXPECT_EQ(show(decode({c.bytes}, description)), show(c.want));
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(show(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}, description)),
                show(c.want))
          << "cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(show(decode(bytes, description)), show(c.want)) << "byte by byte";
  }
}

TEST(Decoder, KeysTextAndMouse) {
  check({
      // Plain keys and control bytes.
      {"\t", {k(Key::Tab)}},
      {"\r", {k(Key::Enter)}},
      {"\n", {k(Key::Enter)}},
      {"\x7f", {k(Key::Backspace)}},
      {"\b", {k(Key::Backspace)}},
      {"\x1b", {k(Key::Escape)}},
      {"\x01", {ctrl('a')}},
      {"\x03", {ctrl('c')}},
      {"\x1a", {ctrl('z')}},
      {"\x1c", {ctrl('\\')}},
      {std::string(1, '\0'), {ctrl(' ')}},
      // CSI and SS3 forms of the cursor and editing keys.
      {"\x1b[Z", {k(Key::Backtab)}},
      {"\x1b[A", {k(Key::Up)}},
      {"\x1bOB", {k(Key::Down)}},
      {"\x1b[C", {k(Key::Right)}},
      {"\x1bOD", {k(Key::Left)}},
      {"\x1b[H", {k(Key::Home)}},
      {"\x1bOF", {k(Key::End)}},
      {"\x1b[1~", {k(Key::Home)}},
      {"\x1b[4~", {k(Key::End)}},
      {"\x1b[7~", {k(Key::Home)}},  // rxvt
      {"\x1b[8~", {k(Key::End)}},
      {"\x1b[2~", {k(Key::Insert)}},
      {"\x1b[3~", {k(Key::Delete)}},
      {"\x1b[5~", {k(Key::PageUp)}},
      {"\x1b[6~", {k(Key::PageDown)}},
      {"\x1bOM", {k(Key::Enter)}},
      // The keypad in application mode, which the program turns on: ESC O j to ESC O y are
      // "*+,-./" and the digits, ESC O X is "="; the letters just outside are Alt-O and a letter.
      {"\x1bOj", {ch('*', "*")}},
      {"\x1bOo", {ch('/', "/")}},
      {"\x1bOp", {ch('0', "0")}},
      {"\x1bOy", {ch('9', "9")}},
      {"\x1bOX", {ch('=', "=")}},
      {"\x1bOi", {ch('O', "O", "a"), ch('i', "i")}},
      {"\x1bOz", {ch('O', "O", "a"), ch('z', "z")}},
      // Function keys: xterm, rxvt, the Linux console.
      {"\x1bOP", {k(Key::F1)}},
      {"\x1bOS", {k(Key::F4)}},
      {"\x1b[11~", {k(Key::F1)}},
      {"\x1b[[A", {k(Key::F1)}},
      {"\x1b[[E", {k(Key::F5)}},
      {"\x1b[15~", {k(Key::F5)}},
      {"\x1b[17~", {k(Key::F6)}},  // 16 and 22 are gaps in the numbering
      {"\x1b[23~", {k(Key::F11)}},
      {"\x1b[21~", {k(Key::F10)}},
      {"\x1b[24~", {k(Key::F12)}},
      {"\x1b[1;2P", {k(Key::F1, "s")}},
      // Modifiers in the parameters, and Alt as an Escape prefix.
      {"\x1b[1;3D", {k(Key::Left, "a")}},
      {"\x1b[1;3C", {k(Key::Right, "a")}},
      {"\x1b\x1b[D", {k(Key::Left, "a")}},
      {"\x1b\x1bOC", {k(Key::Right, "a")}},
      {"\x1b[1;5C", {k(Key::Right, "c")}},
      {"\x1b[1;2A", {k(Key::Up, "s")}},
      {"\x1b[3;5~", {k(Key::Delete, "c")}},
      {"\x1b[1;9D", {k(Key::Left, "a")}},  // meta
      // Sub-parameters after ':' (the event type of extended key reports) say nothing we use.
      {"\x1b[1;3:1D", {k(Key::Left, "a")}},
      {"\x1b[1;5:2C", {k(Key::Right, "c")}},
      {"\x1b[99:67;5u", {ctrl('c')}},
      {"\x1b[3;5:3~", {k(Key::Delete, "c")}},
      {"\x1b[a", {k(Key::Up, "s")}},  // rxvt shift and control variants
      {"\x1bOd", {k(Key::Left, "c")}},
      {"\x1b[3^", {k(Key::Delete, "c")}},
      {"\x1b[3$", {k(Key::Delete, "s")}},
      {"\x1b[99;5u", {ctrl('c')}},
      {"\x1b[13u", {k(Key::Enter)}},
      {"\x1b"
       "b",
       {ch('b', "b", "a")}},
      {"\x1b"
       "f",
       {ch('f', "f", "a")}},
      {"\x1b\x7f", {k(Key::Backspace, "a")}},
      {"\x1b\x01", {ctrl('a', "ac")}},
      {"\x1b\xc3\xa9", {ch(0xE9, "\xc3\xa9", "a")}},
      {"\x1b\x1b", {k(Key::Escape, "a")}},
      {"\x1b[", {ch('[', "[", "a")}},
      {"\x1bO", {ch('O', "O", "a")}},
      {"\x1bOZ", {ch('O', "O", "a"), ch('Z', "Z")}},
      // Text.
      {"ab", {ch('a', "a"), ch('b', "b")}},
      {"\xc3\xa9", {ch(0xE9, "\xc3\xa9")}},
      {"\xe2\x82\xac", {ch(0x20AC, "\xe2\x82\xac")}},
      {"\xf0\x9f\x98\x80", {ch(0x1F600, "\xf0\x9f\x98\x80")}},
      {"x\x1b[Ay", {ch('x', "x"), k(Key::Up), ch('y', "y")}},
      // Invalid UTF-8 becomes U+FFFD and never swallows the byte that ends it.
      {"\xff", {kFffd}},
      {"\x80", {kFffd}},
      {"\xc3", {kFffd}},
      {"\xc3(", {kFffd, ch('(', "(")}},
      {"\xe2\x82", {kFffd}},
      {"\xe2\x82\x1b[A", {kFffd, k(Key::Up)}},
      {"\xed\xa0\x80", {kFffd, kFffd, kFffd}},             // a surrogate
      {"\xe0\x80\x80", {kFffd, kFffd, kFffd}},             // overlong
      {"\xf4\x90\x80\x80", {kFffd, kFffd, kFffd, kFffd}},  // beyond U+10FFFF
      // Mouse: SGR reports, and the older X10 encoding.
      {"\x1b[<0;10;5M", {mouse(MouseButton::Left, 9, 4)}},
      {"\x1b[<0;10;5m", {mouse(MouseButton::Left, 9, 4, false)}},
      {"\x1b[<2;300;200M", {mouse(MouseButton::Right, 299, 199)}},
      {"\x1b[<64;1;1M", {mouse(MouseButton::WheelUp, 0, 0)}},
      {"\x1b[<65;1;1M", {mouse(MouseButton::WheelDown, 0, 0)}},
      {"\x1b[<32;3;4M", {mouse(MouseButton::Left, 2, 3, true, "m")}},
      {"\x1b[<16;1;1M", {mouse(MouseButton::Left, 0, 0, true, "c")}},
      {"\x1b[<17;4;2M", {mouse(MouseButton::Middle, 3, 1, true, "c")}},
      {"\x1b[<17;4;2m", {mouse(MouseButton::Middle, 3, 1, false, "c")}},
      {"\x1b[<9;1;1M", {mouse(MouseButton::Middle, 0, 0, true, "a")}},
      {"\x1b[<6;1;1M", {mouse(MouseButton::Right, 0, 0, true, "s")}},
      {"\x1b[<28;1;1M", {mouse(MouseButton::Left, 0, 0, true, "acs")}},
      {"\x1b[M1!!", {mouse(MouseButton::Middle, 0, 0, true, "c")}},
      {"\x1b[M !!", {mouse(MouseButton::Left, 0, 0)}},
      {"\x1b[M!*%", {mouse(MouseButton::Middle, 9, 4)}},
      {"\x1b[M#!!", {mouse(MouseButton::None, 0, 0, false)}},
      {"\x1b[M`!!", {mouse(MouseButton::WheelUp, 0, 0)}},
      {"\x1b[M \xff\xff", {mouse(MouseButton::Left, 222, 222)}},
      // Well-formed, but naming no key of ours.
      {"\x1b[99~", {k(Key::Unknown)}},
      {"\x1b[?1;2c", {k(Key::Unknown)}},
      {"\x1b[2 q", {k(Key::Unknown)}},
      {"\x1b[201~", {k(Key::Unknown)}},  // an end of paste with no start
      {"\x1b[[x", {k(Key::Unknown)}},
  });
}

// A broken sequence is no key at all, not even an unknown one: it gives no event, and the byte
// that broke it starts anew.
TEST(Decoder, BrokenSequencesAreDropped) {
  check({
      {"\x1b[1;5", {}},  // cut short by the pause
      {"\x1bO1;5", {}},
      {"\x1b[M !", {}},
      {"\x1b[[", {}},
      {"\x1b[<1;2M", {}},  // a mouse report without its place
      {"\x1b[1\x03", {ctrl('c')}},
      {"\x1b\x1b[1\x03", {ctrl('c')}},  // Alt goes with the sequence it came before
      {"\x1b[1;5" + std::string(1, '\0') + "x", {ctrl(' '), ch('x', "x")}},
  });
}

// Runs of bytes longer than any sequence are cut at the same place wherever the reads end.
TEST(Decoder, OverlongSequencesAreCutAtTheBound) {
  // The first kMaxSequence bytes are dropped, with the Alt prefix; the rest is text.
  std::vector<Event> rest;
  for (int i = 0; i < 9; ++i) rest.push_back(ch('1', "1"));
  rest.push_back(ch('A', "A"));
  const std::string ones(Decoder::kMaxSequence - 2, '1');
  check(
      {{"\x1b[" + ones + "111111111A", rest}, {"\x1b\x1b[" + ones.substr(1) + "111111111A", rest}});
}

PasteEvent paste(std::string text) { return PasteEvent{std::move(text)}; }

TEST(Decoder, BracketedPasteIsTextWhateverItHolds) {
  const std::string start = "\x1b[200~", end = "\x1b[201~";
  check({
      {start + "ab" + end, {paste("ab")}},
      {start + "a\rb\tc\x1b[A\x03\xff" + end + "x",
       {paste("a\rb\tc\x1b[A\x03\xff"), ch('x', "x")}},  // no keys inside
      {start + "\x1b[201" + end, {paste("\x1b[201")}},   // the start of a marker is text
      {start + "a" + start + "b" + end, {paste("ab")}},  // a marker never is
      {start + end, {}},
      {start, {}},                      // nothing pasted yet
      {start + "abc", {paste("abc")}},  // given out when the pause passes
      {"\t" + start + "\t" + end + "\t", {k(Key::Tab), paste("\t"), k(Key::Tab)}},
  });
}

// A paste far longer than any sequence stays whole, in pieces cut the same way however the reads
// end and never inside a character.
TEST(Decoder, LongPastesComeInWholeCharacters) {
  std::string text;
  while (text.size() < 3 * Decoder::kPasteChunk) text += "line \xe2\x82\xac\n";
  const std::string bytes = "\x1b[200~" + text + "\x1b[201~";
  std::vector<Event> whole = decode({bytes});
  std::string joined;
  for (const Event& e : whole) {
    const auto* p = std::get_if<PasteEvent>(&e);
    ASSERT_NE(p, nullptr);
    EXPECT_LE(p->text.size(), Decoder::kPasteChunk);
    EXPECT_NE(static_cast<unsigned char>(p->text.back()) & 0xC0, 0x80u) << "a character cut";
    joined += p->text;
  }
  EXPECT_EQ(joined, text);
  std::vector<std::string> pieces;
  for (size_t i = 0; i < bytes.size(); i += 7) pieces.push_back(bytes.substr(i, 7));
  EXPECT_EQ(show(decode(pieces)), show(whole));
}

TEST(Decoder, KeyStringsOfTheDescription) {
  auto d = parseInfocmp("odd|odd keys,\n\tkf1=\\E[91q,\n\tkhome=\\E[OH,\n\tkbs=x,\n");
  ASSERT_TRUE(d.ok());
  check({{"\x1b[91q", {k(Key::F1)}},
         {"\x1b[OH", {k(Key::Home)}},
         {"x", {ch('x', "x")}},  // a plain byte stays text whatever the description says
         {"\x1b[A", {k(Key::Up)}}},
        &*d);
  // The Linux console's Backtab is ESC TAB, which would otherwise read as Alt-Tab.
  Description linux;
  ASSERT_TRUE(builtinDescription("linux", linux));
  check({{"\x1b\t", {k(Key::Backtab)}}, {"\x1b[Z", {k(Key::Backtab)}}}, &linux);
  check({{"\x1b\t", {k(Key::Tab, "a")}}});
}

TEST(Decoder, ArbitraryBytesNeverHangOrGrowTheBuffer) {
  Decoder decoder;
  std::vector<Event> out;
  uint32_t state = 12345;
  std::string chunk;
  for (int round = 0; round < 20000; ++round) {
    chunk.clear();
    state = state * 1103515245 + 12345;
    size_t size = (state >> 16) % 9;
    for (size_t i = 0; i < size; ++i) {
      state = state * 1103515245 + 12345;
      // Mostly the bytes sequences are made of, so that long partial ones happen.
      const char kAlphabet[] = "\x1b[O<;0123456789M~\x80\xc3\xe2\xf0";
      chunk += (state >> 24) % 4 ? kAlphabet[(state >> 8) % (sizeof kAlphabet - 1)]
                                 : static_cast<char>(state >> 8);
    }
    decoder.feed(chunk, out);
    if (round % 1000 == 0) {
      decoder.timeout(out);
      EXPECT_FALSE(decoder.pending());
    }
    out.clear();
  }
  // A sequence that never ends is given up on at the bound instead of being kept for ever.
  decoder.timeout(out);
  decoder.feed("\x1b[" + std::string(100000, '1'), out);
  EXPECT_FALSE(out.empty());
  out.clear();
  decoder.feed("A", out);
  decoder.timeout(out);
  EXPECT_FALSE(decoder.pending());
}

}  // namespace
}  // namespace term

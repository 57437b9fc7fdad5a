#include "term/decoder.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/utf8.h"

namespace term {
namespace {

constexpr char kEsc = '\x1b';
constexpr char32_t kReplacement = 0xFFFD;
// Bracketed paste: CSI 200 ~ text CSI 201 ~.
constexpr int kPasteStartNumber = 200;
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

KeyEvent key(Key k) {
  KeyEvent e;
  e.key = k;
  return e;
}

KeyEvent character(char32_t cp) {
  KeyEvent e;
  e.ch = cp;
  base::appendUtf8(e.text, cp);
  return e;
}

KeyEvent control(char ch) {
  KeyEvent e;
  e.ch = static_cast<char32_t>(ch);
  e.ctrl = true;
  return e;
}

// The modifier parameter of xterm-style sequences: 1 + (shift 1, alt 2, ctrl 4, meta 8).
template <class E>
void applyModifier(E& e, int m) {
  if (m < 2) return;
  int bits = m - 1;
  e.shift = e.shift || (bits & 1);
  e.alt = e.alt || (bits & 2) || (bits & 8);
  e.ctrl = e.ctrl || (bits & 4);
}

// The keys of "CSI n ~" (and rxvt's "CSI n ^", "CSI n $", "CSI n @").
std::optional<Key> tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Key::Home;
    case 2:
      return Key::Insert;
    case 3:
      return Key::Delete;
    case 4:
    case 8:
      return Key::End;
    case 5:
      return Key::PageUp;
    case 6:
      return Key::PageDown;
    case 11:
      return Key::F1;
    case 12:
      return Key::F2;
    case 13:
      return Key::F3;
    case 14:
      return Key::F4;
    case 15:
      return Key::F5;
    case 17:
      return Key::F6;
    case 18:
      return Key::F7;
    case 19:
      return Key::F8;
    case 20:
      return Key::F9;
    case 21:
      return Key::F10;
    case 23:
      return Key::F11;
    case 24:
      return Key::F12;
    default:
      return std::nullopt;
  }
}

// The keys whose final byte names them in both CSI and SS3 form.
std::optional<Key> letterKey(char f) {
  switch (f) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    case 'P':
      return Key::F1;
    case 'Q':
      return Key::F2;
    case 'R':
      return Key::F3;
    case 'S':
      return Key::F4;
    default:
      return std::nullopt;
  }
}

MouseEvent mouse(int cb, int x, int y, bool release) {
  MouseEvent m;
  m.x = x < 0 ? 0 : x;
  m.y = y < 0 ? 0 : y;
  m.shift = cb & 4;
  m.alt = cb & 8;
  m.ctrl = cb & 16;
  m.motion = cb & 32;
  int low = cb & 3;
  if (cb & 128) {
    m.button = MouseButton::None;  // buttons 8 to 11: nothing we act on
  } else if (cb & 64) {
    m.button = low == 0   ? MouseButton::WheelUp
               : low == 1 ? MouseButton::WheelDown
                          : MouseButton::None;
  } else if (low == 3) {
    // The X10 encoding cannot say which button went up.
    m.button = MouseButton::None;
    m.press = false;
  } else {
    m.button = low == 0 ? MouseButton::Left : low == 1 ? MouseButton::Middle : MouseButton::Right;
  }
  if (release) m.press = false;
  return m;
}

// Up to four numeric parameters of a CSI sequence; a missing one is 0. Sub-parameters after
// ':' are ignored.
struct Params {
  int value[4] = {0, 0, 0, 0};
  int count = 0;
};

Params parseParams(std::string_view p) {
  Params out;
  if (p.empty()) return out;
  out.count = 1;
  bool sub = false;
  for (char c : p) {
    if (c == ';') {
      if (out.count < 4) ++out.count;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub && out.count <= 4) {
      int& v = out.value[out.count - 1];
      if (v < 100000) v = v * 10 + (c - '0');
    }
  }
  return out;
}

template <class E>
void setAlt(E& e) {
  e.alt = true;
}

}  // namespace

Decoder::Decoder(const Description* description) {
  if (!description) return;
  static constexpr std::pair<Cap, Key> kCaps[] = {
      {Cap::KeyUp, Key::Up},           {Cap::KeyDown, Key::Down},
      {Cap::KeyLeft, Key::Left},       {Cap::KeyRight, Key::Right},
      {Cap::KeyHome, Key::Home},       {Cap::KeyEnd, Key::End},
      {Cap::KeyDelete, Key::Delete},   {Cap::KeyInsert, Key::Insert},
      {Cap::KeyPageUp, Key::PageUp},   {Cap::KeyPageDown, Key::PageDown},
      {Cap::KeyBacktab, Key::Backtab}, {Cap::KeyBackspace, Key::Backspace},
      {Cap::KeyF1, Key::F1},           {Cap::KeyF2, Key::F2},
      {Cap::KeyF3, Key::F3},           {Cap::KeyF4, Key::F4},
      {Cap::KeyF5, Key::F5},           {Cap::KeyF6, Key::F6},
      {Cap::KeyF7, Key::F7},           {Cap::KeyF8, Key::F8},
      {Cap::KeyF9, Key::F9},           {Cap::KeyF10, Key::F10},
      {Cap::KeyF11, Key::F11},         {Cap::KeyF12, Key::F12},
  };
  for (auto [cap, k] : kCaps) {
    const std::string& s = description->get(cap);
    // Only escape sequences: a description naming a plain byte for a key would steal text.
    if (s.size() >= 2 && s[0] == kEsc && s.size() <= kMaxSequence) keys_.push_back({s, k});
  }
}

void Decoder::feed(std::string_view bytes, std::vector<Event>& out) {
  buffer_.append(bytes);
  run(false, out);
}

void Decoder::timeout(std::vector<Event>& out) { run(true, out); }

void Decoder::run(bool final, std::vector<Event>& out) {
  size_t pos = 0;
  while (pos < buffer_.size()) {
    if (pasting_) {
      size_t next = takePaste(pos, final, out);
      if (next == pos) break;  // only the start of what may be the end marker is left
      pos = next;
      continue;
    }
    // The readers never see more than the bound, so where a read ends cannot change how a
    // long run of bytes is cut.
    std::string_view rest(buffer_.data() + pos, std::min(buffer_.size() - pos, kMaxSequence));
    Step step = decodeOne(rest, final, out);
    if (!step.taken()) {
      // Nothing we know is this long: take the bytes as they are rather than wait for ever.
      if (rest.size() < kMaxSequence) break;
      step = decodeOne(rest, true, out);
    }
    pos += step.used;
  }
  buffer_.erase(0, pos);
  if (final && pasting_) flushPaste(true, out);
}

size_t Decoder::takePaste(size_t pos, bool final, std::vector<Event>& out) {
  std::string_view rest = std::string_view(buffer_).substr(pos);
  size_t end = rest.find(kPasteEnd);
  if (end != std::string_view::npos) {
    appendPasted(rest.substr(0, end), out);
    flushPaste(true, out);
    pasting_ = false;
    return pos + end + kPasteEnd.size();
  }
  // Keep back a tail that may be the start of the end marker, unless the pause has passed.
  size_t keep = 0;
  if (!final) {
    for (size_t n = std::min(rest.size(), kPasteEnd.size() - 1); n > 0 && keep == 0; --n) {
      if (rest.substr(rest.size() - n) == kPasteEnd.substr(0, n)) keep = n;
    }
  }
  appendPasted(rest.substr(0, rest.size() - keep), out);
  return pos + rest.size() - keep;
}

void Decoder::appendPasted(std::string_view text, std::vector<Event>& out) {
  // A marker inside a paste is dropped, and so is one that dropping another makes of the bytes
  // around it: no pasted text holds a marker. Only the last bytes of the text can end in one,
  // and those are never handed out before the next byte has come.
  for (char c : text) {
    paste_ += c;
    if (c == '~' && (std::string_view(paste_).ends_with(kPasteStart) ||
                     std::string_view(paste_).ends_with(kPasteEnd))) {
      paste_.resize(paste_.size() - kPasteStart.size());
    }
  }
  flushPaste(false, out);
}

void Decoder::flushPaste(bool all, std::vector<Event>& out) {
  // The bytes a marker could still end in stay; the rest goes out in pieces cut where the text
  // alone says, never where the reads ended, and never inside a character.
  const size_t held = all ? 0 : kPasteStart.size() - 1;
  while (paste_.size() > kPasteChunk + held) {
    size_t cut = kPasteChunk;
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(paste_[cut]) & 0xC0) == 0x80;
         ++i) {
      --cut;
    }
    if (cut == 0) cut = kPasteChunk;
    out.push_back(PasteEvent{paste_.substr(0, cut)});
    paste_.erase(0, cut);
  }
  if (all && !paste_.empty()) {
    out.push_back(PasteEvent{std::move(paste_)});
    paste_.clear();
  }
}

Decoder::Step Decoder::decodeOne(std::string_view in, bool final, std::vector<Event>& out) {
  if (in[0] == kEsc) return decodeEscape(in, final, out);
  return decodeText(in, final, out);
}

Decoder::Step Decoder::decodeEscape(std::string_view in, bool final, std::vector<Event>& out) {
  if (in.size() == 1) {
    if (!final) return Step::incomplete();
    out.push_back(key(Key::Escape));
    return Step::event(1);
  }
  // The description's own key strings first: on the Linux console ESC TAB is Backtab, not
  // Alt-Tab. Then the common encodings; an Escape that starts none of them is Alt.
  for (auto reader : {&Decoder::decodeKeyString, &Decoder::decodeCsi, &Decoder::decodeSs3}) {
    Step step = (this->*reader)(in, final, out);
    if (step.kind != Step::Kind::kNotMine) return step;
  }
  return decodeAltPrefix(in, final, out);
}

Decoder::Step Decoder::decodeKeyString(std::string_view in, bool final, std::vector<Event>& out) {
  bool prefix = false;
  for (const KeyString& k : keys_) {
    if (in.substr(0, k.bytes.size()) == k.bytes) {
      out.push_back(key(k.key));
      return Step::event(k.bytes.size());
    }
    if (k.bytes.size() > in.size() && std::string_view(k.bytes).substr(0, in.size()) == in) {
      prefix = true;
    }
  }
  return prefix && !final ? Step::incomplete() : Step::notMine();
}

// Alt sends Escape before the key: ESC ESC [ D is Alt-Left, ESC x is Alt-x.
Decoder::Step Decoder::decodeAltPrefix(std::string_view in, bool final, std::vector<Event>& out) {
  char c = in[1];
  std::vector<Event> inner;
  size_t used = 0;
  if (c == kEsc) {
    std::string_view rest = in.substr(1);
    if (rest.size() >= 2 && (rest[1] == '[' || rest[1] == 'O')) {
      Step step = decodeEscape(rest, final, inner);
      if (step.kind == Step::Kind::kIncomplete) return step;
      // Alt before a broken sequence is broken with it.
      if (step.kind == Step::Kind::kDropped) return Step::dropped(1 + step.used);
      used = step.used;
    } else if (rest.size() == 1 && !final) {
      return Step::incomplete();
    } else {
      inner.push_back(key(Key::Escape));
      used = 1;
    }
  } else {
    Step step = decodeText(in.substr(1), final, inner);
    if (step.kind == Step::Kind::kIncomplete) return step;
    used = step.used;
  }
  for (size_t i = 0; i < inner.size(); ++i) {
    if (i == 0)
      std::visit(
          [](auto& e) {
            if constexpr (requires { e.alt; }) setAlt(e);
          },
          inner[i]);
    out.push_back(std::move(inner[i]));
  }
  return Step::event(1 + used);
}

Decoder::Step Decoder::decodeCsi(std::string_view in, bool final, std::vector<Event>& out) {
  if (in[1] != '[') return Step::notMine();
  if (in.size() == 2) {
    if (!final) return Step::incomplete();
    KeyEvent e = character('[');
    e.alt = true;
    out.push_back(e);
    return Step::event(2);
  }
  // X10 mouse: ESC [ M and three bytes, each a value plus 32.
  if (in[2] == 'M') {
    if (in.size() < 6) return final ? Step::dropped(in.size()) : Step::incomplete();
    auto v = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(in[i])) - 32; };
    out.push_back(mouse(v(3), v(4) - 1, v(5) - 1, false));
    return Step::event(6);
  }
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (in[2] == '[') {
    if (in.size() < 4) return final ? Step::dropped(3) : Step::incomplete();
    char f = in[3];
    out.push_back(key(f >= 'A' && f <= 'E' ? static_cast<Key>(static_cast<int>(Key::F1) + (f - 'A'))
                                           : Key::Unknown));  // ESC [ [ x names no key
    return Step::event(4);
  }

  size_t i = 2;
  while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
  size_t paramsEnd = i;
  // rxvt ends shifted keys with '$', which would otherwise be an intermediate byte.
  while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F && in[i] != '$') ++i;
  if (i >= kMaxSequence) return Step::dropped(i);
  // Cut short: drop it rather than type its bytes.
  if (i == in.size()) return final ? Step::dropped(in.size()) : Step::incomplete();
  char f = in[i];
  // Not a sequence after all: drop what came before the stray byte, which starts anew.
  if (!((f >= 0x40 && f <= 0x7E) || f == '$')) return Step::dropped(i);
  size_t used = i + 1;
  std::string_view raw = in.substr(2, paramsEnd - 2);

  if (!raw.empty() && raw[0] == '<' && (f == 'M' || f == 'm')) {
    Params p = parseParams(raw.substr(1));
    if (p.count < 3) return Step::dropped(used);  // a report without its place
    out.push_back(mouse(p.value[0], p.value[1] - 1, p.value[2] - 1, f == 'm'));
    return Step::event(used);
  }
  if ((!raw.empty() && (raw[0] < '0' || raw[0] > ';')) || paramsEnd != i) {
    out.push_back(key(Key::Unknown));  // private replies and intermediates: not keys
    return Step::event(used);
  }

  Params p = parseParams(raw);
  KeyEvent e;
  switch (f) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      e = key(*letterKey(f));
      applyModifier(e, p.value[1]);
      break;
    case 'Z':
      e = key(Key::Backtab);
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: shifted arrows
      e = key(*letterKey(static_cast<char>(f - 'a' + 'A')));
      e.shift = true;
      break;
    case '~':
    case '^':
    case '$':
    case '@':
      if (f == '~' && p.count == 1 && p.value[0] == kPasteStartNumber) {
        pasting_ = true;  // the marker itself is no event
        return Step::event(used);
      }
      e = key(tildeKey(p.value[0]).value_or(Key::Unknown));
      applyModifier(e, p.value[1]);
      if (f == '^' || f == '@') e.ctrl = true;
      if (f == '$' || f == '@') e.shift = true;
      break;
    case 'u': {  // CSI code ; modifiers u
      int cp = p.value[0];
      if (cp == 9)
        e = key(Key::Tab);
      else if (cp == 13)
        e = key(Key::Enter);
      else if (cp == 27)
        e = key(Key::Escape);
      else if (cp == 127 || cp == 8)
        e = key(Key::Backspace);
      else if (cp >= 0x20 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
        e = character(cp);
      else
        e = key(Key::Unknown);
      applyModifier(e, p.value[1]);
      if (e.key == Key::Char && e.ctrl) {
        if (e.ch >= 'A' && e.ch <= 'Z') e.ch += 'a' - 'A';
        e.text.clear();
      }
      break;
    }
    default:
      e = key(Key::Unknown);
  }
  out.push_back(std::move(e));
  return Step::event(used);
}

Decoder::Step Decoder::decodeSs3(std::string_view in, bool final, std::vector<Event>& out) {
  if (in[1] != 'O') return Step::notMine();
  if (in.size() == 2) {
    if (!final) return Step::incomplete();
    KeyEvent e = character('O');
    e.alt = true;
    out.push_back(e);
    return Step::event(2);
  }
  size_t i = 2;
  while (i < in.size() && i < kMaxSequence && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) ++i;
  if (i >= kMaxSequence) return Step::dropped(i);
  if (i == in.size()) return final ? Step::dropped(in.size()) : Step::incomplete();
  char f = in[i];
  Params p = parseParams(in.substr(2, i - 2));
  int modifier = p.count ? p.value[p.count - 1] : 0;
  KeyEvent e;
  if (std::optional<Key> letter = letterKey(f)) {
    e = key(*letter);
  } else if (f == 'M') {
    e = key(Key::Enter);              // keypad Enter
  } else if (f >= 'a' && f <= 'd') {  // rxvt: control arrows
    e = key(*letterKey(static_cast<char>(f - 'a' + 'A')));
    e.ctrl = true;
  } else if (f >= 'j' && f <= 'y') {  // the keypad in application mode
    static constexpr char kKeypad[] = "*+,-./0123456789";
    e = character(static_cast<char32_t>(kKeypad[f - 'j']));
  } else if (f == 'X') {
    e = character('=');
  } else if (i == 2) {
    // Not SS3 after all: Alt-O, and the byte after it starts anew.
    e = character('O');
    e.alt = true;
    out.push_back(std::move(e));
    return Step::event(2);
  } else {
    e = key(Key::Unknown);
  }
  applyModifier(e, modifier);
  out.push_back(std::move(e));
  return Step::event(i + 1);
}

Decoder::Step Decoder::decodeText(std::string_view in, bool final, std::vector<Event>& out) {
  auto b = static_cast<unsigned char>(in[0]);
  if (b == '\r' || b == '\n') {
    out.push_back(key(Key::Enter));
    return Step::event(1);
  }
  if (b == '\t') {
    out.push_back(key(Key::Tab));
    return Step::event(1);
  }
  if (b == 0x7f || b == 0x08) {
    out.push_back(key(Key::Backspace));
    return Step::event(1);
  }
  if (b == 0x1b) {
    out.push_back(key(Key::Escape));
    return Step::event(1);
  }
  if (b == 0) {
    out.push_back(control(' '));
    return Step::event(1);
  }
  if (b < 0x1b) {
    out.push_back(control(static_cast<char>('a' + b - 1)));
    return Step::event(1);
  }
  if (b < 0x20) {
    out.push_back(control(static_cast<char>("\\]^_"[b - 0x1c])));
    return Step::event(1);
  }
  if (b < 0x80) {
    out.push_back(character(b));
    return Step::event(1);
  }

  const base::Utf8Step step = base::decodeUtf8(in, 0);
  if (step.status == base::Utf8Step::Status::kTruncated && !final) {
    return Step::incomplete();  // wait for the rest
  }
  out.push_back(character(step.valid() ? step.cp : kReplacement));
  return Step::event(step.length);
}

}  // namespace term

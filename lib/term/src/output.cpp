#include "term/output.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "term/event.h"

namespace term {
namespace {

struct Rgb {
  int r, g, b;
};

// xterm's default values for the 16 standard colours: what "nearest" is measured against.
constexpr std::array<Rgb, 16> kStandard = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

Rgb paletteRgb(int c) {
  if (c < 16) return kStandard[static_cast<size_t>(c)];
  if (c < 232) {
    static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
    int i = c - 16;
    return {kLevel[i / 36], kLevel[(i / 6) % 6], kLevel[i % 6]};
  }
  int v = 8 + 10 * (c - 232);
  return {v, v, v};
}

int nearestStandard(int c) {
  Rgb want = paletteRgb(c);
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb& have = kStandard[static_cast<size_t>(i)];
    long dr = want.r - have.r, dg = want.g - have.g, db = want.b - have.b;
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// What shows on a blank cell besides its background.
constexpr uint8_t kShowOnBlank = kAttrUnderline | kAttrReverse;

// The shorter of `n` single steps and one parameterised move; empty when neither exists.
std::string relative(const Description& d, int n, Cap one, Cap parm) {
  std::string best;
  if (d.has(parm)) best = expandParams(d.get(parm), n);
  if (d.has(one) && (best.empty() || d.get(one).size() * static_cast<size_t>(n) < best.size())) {
    best.clear();
    for (int i = 0; i < n; ++i) best += d.get(one);
  }
  return best;
}

void keepShorter(std::string& best, bool& found, std::string candidate) {
  if (!found || candidate.size() < best.size()) {
    best = std::move(candidate);
    found = true;
  }
}

// The VT100 line-drawing letter for each box-drawing character U+2500 to U+257F: light, heavy,
// double, dashed and rounded lines draw as the one line of the same shape ('q' across, 'x' down,
// 'l' 'k' 'm' 'j' the corners, 't' 'u' 'w' 'v' the tees, 'n' the cross); '.' for the diagonals
// and half lines, which have no such twin.
constexpr std::string_view kBoxLetters =
    "qqxxqqxxqqxxllllkkkkmmmmjjjjtttt"
    "ttttuuuuuuuuwwwwwwwwvvvvvvvvnnnn"
    "nnnnnnnnnnnnqqxxqxlllkkkmmmjjjtt"
    "tuuuwwwvvvnnnlkjm...........qxqx";
static_assert(kBoxLetters.size() == 0x80);

// The letter for `cp`; 0 when it is no box-drawing character with a twin.
char boxLetter(char32_t cp) {
  if (cp < 0x2500 || cp >= 0x2580) return 0;
  char letter = kBoxLetters[cp - 0x2500];
  return letter == '.' ? 0 : letter;
}

// What a line-drawing letter looks like in plain ASCII.
char asciiLine(char letter) { return letter == 'q' ? '-' : letter == 'x' ? '|' : '+'; }

// Joins adjacent SGR sequences ("\e[1m\e[93m") into one ("\e[1;93m"), which every terminal that
// takes SGR reads the same: parameters are applied in order. An empty list is a reset and stays
// one as an empty parameter ("\e[m\e[97m" is "\e[;97m").
std::string mergeSgr(std::string_view bytes) {
  std::string out;
  bool open = false;  // `out` ends in an SGR sequence that may take more parameters
  while (!bytes.empty()) {
    size_t i = 0;
    if (bytes.starts_with("\x1b[")) {
      i = 2;
      while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
      i = i < bytes.size() && bytes[i] == 'm' ? i + 1 : 0;
    }
    if (i == 0) {
      out += bytes.front();
      bytes.remove_prefix(1);
      open = false;
      continue;
    }
    std::string_view params = bytes.substr(2, i - 3);
    if (open) {
      out.back() = ';';
    } else {
      out += "\x1b[";
    }
    out += params;
    out += 'm';
    open = true;
    bytes.remove_prefix(i);
  }
  return out;
}

// Whether a colour string is ECMA-48's SGR for `base` + colour ("\e[31m" for red foreground):
// such a terminal also takes the SGR parameters that undo one part of a style.
bool ecmaColour(const Description& d, Cap cap, int base) {
  return d.has(cap) && expandParams(d.get(cap), 1) == "\x1b[" + std::to_string(base + 1) + "m";
}

}  // namespace

Output::Output(const Description& description, bool asciiOnly)
    : description_(description),
      asciiOnly_(asciiOnly),
      sgrParams_(ecmaColour(description, Cap::SetForeground, 30) &&
                 ecmaColour(description, Cap::SetBackground, 40)) {}

Color Output::mapColor(Color color, int colors, bool* bright) {
  if (bright) *bright = false;
  if (color < 0 || colors <= 0) return kDefaultColor;
  if (color > 255) color = 255;
  if (colors >= 256) return color;
  Color c = color < 16 ? color : static_cast<Color>(nearestStandard(color));
  if (colors >= 16) return c;
  if (c >= 8) {
    if (bright) *bright = true;
    c = static_cast<Color>(c - 8);
  }
  return c;
}

Style Output::mapStyle(const Style& style) const {
  const Description& d = description_;
  Style out;
  bool bright = false;
  out.fg = mapColor(style.fg, d.colors, &bright);
  out.bg = mapColor(style.bg, d.colors);
  out.attrs = style.attrs;
  // Bold is how 8-colour terminals (the Linux console among them) show a bright foreground.
  if (bright) out.attrs |= kAttrBold;
  if (!d.has(Cap::SetForeground)) out.fg = kDefaultColor;
  if (!d.has(Cap::SetBackground)) out.bg = kDefaultColor;
  if (!d.has(Cap::EnterBold)) out.attrs &= ~kAttrBold;
  if (!d.has(Cap::EnterUnderline)) out.attrs &= ~kAttrUnderline;
  if (!d.has(Cap::EnterReverse)) out.attrs &= ~kAttrReverse;
  if (!d.has(Cap::EnterDim)) out.attrs &= ~kAttrDim;
  return out;
}

void Output::setSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void Output::moveTo(int x, int y) {
  if (x == x_ && y == y_) return;
  if (margin_ == Margin::kWrapping) unwrap();
  if (margin_ == Margin::kPending && x == 0 && y == y_ + 1 && y < height_) {
    // The next character written wraps there by itself.
    margin_ = Margin::kWrapping;
    x_ = 0;
    y_ = y;
    return;
  }
  emitMove(x, y);
}

void Output::placeCursor(int x, int y) {
  moveTo(x, y);
  settle();
}

void Output::unwrap() {
  x_ = width_;
  --y_;
  margin_ = Margin::kPending;
}

// Makes the terminal's cursor stand where x_, y_ say before something other than a character
// (an erase) is sent.
void Output::settle() {
  if (margin_ != Margin::kWrapping) return;
  int x = x_, y = y_;
  unwrap();
  emitMove(x, y);
}

bool Output::readyFor(int x, int y, const Style& style) const {
  return x == x_ && y == y_ && styleKnown_ && mapStyle(style) == style_;
}

void Output::emitMove(int x, int y) {
  const Description& d = description_;
  std::string best;
  bool found = false;
  if (d.has(Cap::CursorAddress))
    keepShorter(best, found, expandParams(d.get(Cap::CursorAddress), y, x));
  if (x == 0 && y == 0 && d.has(Cap::CursorHome)) keepShorter(best, found, d.get(Cap::CursorHome));

  // At the right margin the column is the terminal's own business (xterm keeps the cursor on
  // the last column, others past it): only a carriage return and what follows it are sure.
  const bool atMargin = margin_ != Margin::kNone;
  if (x_ >= 0 && y_ >= 0) {
    // Vertical part: up or down from the current row, or an absolute row.
    std::string vertical;
    bool verticalOk = true;
    if (y != y_) {
      vertical = y < y_ ? relative(d, y_ - y, Cap::CursorUp1, Cap::ParmUp)
                        : relative(d, y - y_, Cap::CursorDown1, Cap::ParmDown);
      if (d.has(Cap::RowAddress)) {
        std::string absolute = expandParams(d.get(Cap::RowAddress), y);
        if (vertical.empty() || absolute.size() < vertical.size()) vertical = absolute;
      }
      verticalOk = !vertical.empty();
    }
    auto horizontal = [&](int from, bool& ok) {
      ok = true;
      if (x == from) return std::string();
      std::string h = x < from ? relative(d, from - x, Cap::CursorLeft1, Cap::ParmLeft)
                               : relative(d, x - from, Cap::CursorRight1, Cap::ParmRight);
      if (d.has(Cap::ColumnAddress)) {
        std::string absolute = expandParams(d.get(Cap::ColumnAddress), x);
        if (h.empty() || absolute.size() < h.size()) h = absolute;
      }
      ok = !h.empty();
      return h;
    };
    if (verticalOk) {
      bool ok = false;
      if (!atMargin) {
        std::string fromHere = horizontal(x_, ok);
        if (ok) keepShorter(best, found, vertical + fromHere);
      }
      if (d.has(Cap::CarriageReturn)) {
        std::string fromStart = horizontal(0, ok);
        if (ok) keepShorter(best, found, d.get(Cap::CarriageReturn) + vertical + fromStart);
      }
    }
  }
  if (!found) return;  // a terminal that cannot address the cursor: leave it where it is
  bytes_ += best;
  x_ = x;
  y_ = y;
  margin_ = Margin::kNone;
}

void Output::setStyle(const Style& wanted) { emitStyle(mapStyle(wanted)); }

// The bytes that switch from the style in effect to `target`: after a reset (`reset`), or as
// the difference, undoing only what goes. Empty when the difference cannot be written.
std::string Output::styleBytes(const Style& target, bool reset) const {
  const Description& d = description_;
  Style current = reset ? Style{} : style_;
  std::string out;
  if (reset) {
    out += lineDrawing_ == 0 ? d.plainReset() : d.get(Cap::ExitAttributes);
  } else {
    uint8_t removed = current.attrs & ~target.attrs;
    bool defaultColour = (current.fg != kDefaultColor && target.fg == kDefaultColor) ||
                         (current.bg != kDefaultColor && target.bg == kDefaultColor);
    if ((removed || defaultColour) && !sgrParams_) return {};
    if (removed & (kAttrBold | kAttrDim)) {
      out += "\x1b[22m";  // bold and dim go together
      current.attrs &= ~(kAttrBold | kAttrDim);
    }
    if (removed & kAttrUnderline) out += "\x1b[24m";
    if (removed & kAttrReverse) out += "\x1b[27m";
    current.attrs &= target.attrs;
    if (current.fg != target.fg && target.fg == kDefaultColor) out += "\x1b[39m";
    if (current.bg != target.bg && target.bg == kDefaultColor) out += "\x1b[49m";
  }
  uint8_t added = target.attrs & ~current.attrs;
  if (added & kAttrBold) out += d.get(Cap::EnterBold);
  if (added & kAttrDim) out += d.get(Cap::EnterDim);
  if (added & kAttrUnderline) out += d.get(Cap::EnterUnderline);
  if (added & kAttrReverse) out += d.get(Cap::EnterReverse);
  if (target.fg != current.fg && target.fg != kDefaultColor) {
    out += expandParams(d.get(Cap::SetForeground), target.fg);
  }
  if (target.bg != current.bg && target.bg != kDefaultColor) {
    out += expandParams(d.get(Cap::SetBackground), target.bg);
  }
  return mergeSgr(out);
}

void Output::emitStyle(const Style& target) {
  if (styleKnown_ && target == style_) return;
  std::string bytes = styleBytes(target, true);
  std::string difference = styleKnown_ ? styleBytes(target, false) : std::string();
  // Attributes can only be switched off all together where the terminal knows no SGR to undo
  // one, and a colour goes back to the default the same way: both need the reset then.
  if (!difference.empty() && difference.size() <= bytes.size()) {
    bytes_ += difference;
  } else {
    bytes_ += bytes;
    afterReset();
  }
  style_ = target;
  styleKnown_ = true;
}

void Output::put(std::string_view cluster, int width) {
  if (asciiOnly_) {
    putAscii(cluster, width);
  } else {
    bytes_ += cluster;
  }
  advance(width);
}

void Output::advance(int cells) {
  if (margin_ == Margin::kWrapping) margin_ = Margin::kNone;  // the wrap has happened
  if (x_ < 0) return;
  x_ += cells;
  if (width_ > 0 && x_ >= width_) {
    // A width of kMaxWidth may be a wider terminal's, cut down to what we draw: its margin is
    // further right, and nothing is known of where it wraps.
    if (x_ == width_ && width_ < kMaxWidth && description_.autoMargin &&
        description_.eatNewlineGlitch) {
      margin_ = Margin::kPending;
      return;
    }
    x_ = -1;
    y_ = -1;
    margin_ = Margin::kNone;
  }
}

void Output::putRun(std::string_view cluster, int width, int n) {
  const Description& d = description_;
  // One character alone repeats safely: the terminal repeats the last character it drew, which
  // for a cluster with marks or a line-drawing letter need not be the whole of what we drew.
  const base::Utf8Step step = base::decodeUtf8(cluster, 0);
  bool single = step.valid() && step.length == cluster.size() && step.cp >= 0x20 &&
                step.cp != 0x7f && width == 1;
  if (n >= 2 && single && !asciiOnly_ && d.has(Cap::RepeatChar)) {
    // Where the character goes in the repeat string: the one byte in which it differs when
    // made with two different characters.
    std::string a = expandParams(d.get(Cap::RepeatChar), 'a', n);
    std::string b = expandParams(d.get(Cap::RepeatChar), 'b', n);
    size_t at = 0, differ = 0;
    for (size_t i = 0; i < a.size() && a.size() == b.size(); ++i) {
      if (a[i] != b[i]) {
        at = i;
        ++differ;
      }
    }
    if (a.size() == b.size() && differ == 1 &&
        a.size() - 1 + cluster.size() < cluster.size() * static_cast<size_t>(n)) {
      bytes_ += a.substr(0, at);
      bytes_ += cluster;
      bytes_ += a.substr(at + 1);
      advance(n);
      return;
    }
  }
  for (int i = 0; i < n; ++i) put(cluster, width);
}

void Output::putAscii(std::string_view cluster, int width) {
  bool plain = true;
  for (char c : cluster) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) {
    lineDrawing(false);
    bytes_ += cluster;
    return;
  }
  const base::Utf8Step step = base::decodeUtf8(cluster, 0);
  char letter = step.valid() && step.length == cluster.size() ? boxLetter(step.cp) : 0;
  if (letter != 0) {
    const Description& d = description_;
    char drawn =
        d.has(Cap::EnterAcsMode) && d.has(Cap::ExitAcsMode) ? d.lineDrawingChar(letter) : 0;
    // A line-drawing byte must be plain ASCII too, or it would defeat the point.
    if (drawn > 0x20 && drawn < 0x7f) {
      lineDrawing(true);
      bytes_ += drawn;
    } else {
      lineDrawing(false);
      bytes_ += asciiLine(letter);
    }
    return;
  }
  lineDrawing(false);
  bytes_.append(static_cast<size_t>(width > 0 ? width : 1), '?');
}

void Output::lineDrawing(bool on) {
  if (lineDrawing_ == (on ? 1 : 0)) return;
  // Unknown and wanted off costs one rmacs; a terminal without it never switched the set on.
  if (on || description_.has(Cap::ExitAcsMode)) {
    bytes_ += description_.get(on ? Cap::EnterAcsMode : Cap::ExitAcsMode);
  }
  lineDrawing_ = on ? 1 : 0;
}

void Output::afterReset() {
  // Most terminals' sgr0 also leaves the line-drawing set (xterm's "\E(B", screen's SI).
  const Description& d = description_;
  bool leaves = d.has(Cap::ExitAcsMode) &&
                d.get(Cap::ExitAttributes).find(d.get(Cap::ExitAcsMode)) != std::string::npos;
  if (leaves) lineDrawing_ = 0;
}

void Output::forgetCursor() {
  x_ = -1;
  y_ = -1;
  margin_ = Margin::kNone;
}

void Output::showCursor(bool visible) {
  int want = visible ? 1 : 0;
  if (cursorVisible_ == want) return;
  bytes_ += description_.get(visible ? Cap::CursorNormal : Cap::CursorInvisible);
  cursorVisible_ = want;
}

// Whether cells the terminal erases while `shown` (a style as the terminal has it) is in effect
// look like blanks drawn in it: they take the current background where the terminal has bce and
// the default one where it does not, and never show an underline or reverse video.
bool Output::erasesAs(const Style& shown) const {
  if (shown.attrs & kShowOnBlank) return false;
  return shown.bg == kDefaultColor || description_.backColorErase;
}

Style Output::blankStyle(const Style& style) const {
  Style target = mapStyle(style);
  // Nothing of the foreground, bold or dim shows on a blank: keep those in effect.
  if (styleKnown_ && ((style_.attrs | target.attrs) & kShowOnBlank) == 0) {
    target.fg = style_.fg;
    target.attrs = style_.attrs;
  }
  return target;
}

std::string Output::eraseFor(const Style& target, int n, bool mayEraseLine) const {
  const Description& d = description_;
  if (n <= 0 || x_ < 0 || !erasesAs(target)) return {};
  std::string erase;
  if (d.has(Cap::EraseChars)) {
    // The cursor stays, so the next cell drawn costs a move of about this size on top.
    erase = expandParams(d.get(Cap::EraseChars), n);
    std::string past = relative(d, n, Cap::CursorRight1, Cap::ParmRight);
    if (past.empty() || erase.size() + past.size() >= static_cast<size_t>(n)) erase.clear();
  }
  const std::string& el = d.get(Cap::ClrEol);
  if (mayEraseLine && !el.empty() && (erase.empty() || el.size() < erase.size()) &&
      el.size() < static_cast<size_t>(n)) {
    erase = el;
  }
  return erase;
}

bool Output::erases(const Style& style, int n, bool mayEraseLine) const {
  return !eraseFor(blankStyle(style), n, mayEraseLine).empty();
}

void Output::blank(const Style& style, int n, bool mayEraseLine) {
  emitStyle(blankStyle(style));
  std::string erase =
      margin_ == Margin::kPending ? std::string() : eraseFor(style_, n, mayEraseLine);
  if (erase.empty()) {
    putRun(" ", 1, n);
  } else {
    settle();
    bytes_ += erase;
  }
}

bool Output::clear(const Style& background) {
  const Description& d = description_;
  Style fill;
  fill.bg = mapStyle(background).bg;
  const bool filled = fill.bg != kDefaultColor && d.backColorErase;
  if (!filled) fill = Style{};
  styleKnown_ = false;
  emitStyle(fill);
  styleKnown_ = d.has(Cap::ExitAttributes);
  margin_ = Margin::kNone;
  if (d.has(Cap::ClearScreen)) {
    bytes_ += d.get(Cap::ClearScreen);
    x_ = 0;  // clear homes the cursor
    y_ = 0;
  }
  return filled;
}

void Output::invalidate() {
  margin_ = Margin::kNone;
  lineDrawing_ = -1;
  x_ = -1;
  y_ = -1;
  styleKnown_ = false;
  cursorVisible_ = -1;
}

std::string Output::take() {
  std::string out;
  out.swap(bytes_);
  return out;
}

}  // namespace term

#pragma once
// A small terminal emulator for tests: it replays the bytes a frame sends onto a grid of cells,
// understanding the control sequences the output builder emits for xterm-like terminals, so a
// test can check that the bytes of a diff turn the old screen into the new one. Like xterm, it
// waits at the right margin after the last column is written and wraps with the next character.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"
#include "ui/cell_buffer.h"
#include "ui/text.h"

namespace vt {

class Emulator {
 public:
  /// `backColorErase`: erased cells take the current background (else the default one).
  Emulator(int width, int height, bool backColorErase = true)
      : width_(width), height_(height), backColorErase_(backColorErase) {
    cells_.assign(static_cast<size_t>(width_ * height_), ui::Cell{});
  }

  void feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = escape(bytes, i);
      } else if (c == '\r') {
        x_ = 0;
        ++i;
      } else if (c == '\n') {
        if (y_ < height_ - 1) ++y_;
        ++i;
      } else if (c == '\b') {
        if (x_ > 0) x_ = std::min(x_, width_) - 1;
        ++i;
      } else if (c < 0x20) {
        unknown_ += static_cast<char>(c);
        ++i;
      } else {
        size_t end = ui::clusterEnd(bytes, i);
        // A cluster may be cut only by the next escape: keep it to printable bytes.
        size_t esc = bytes.find('\x1b', i);
        if (esc != std::string_view::npos && esc < end) end = esc;
        print(bytes.substr(i, end - i));
        i = end;
      }
    }
  }

  /// Draws clusters as wide as `widthOf` says (0: as wide as the cell buffer thinks), as a
  /// terminal that disagrees on some widths would.
  void setWidthOf(std::function<int(std::string_view)> widthOf) { widthOf_ = std::move(widthOf); }

  const ui::Cell& at(int x, int y) const { return cells_[static_cast<size_t>(y * width_ + x)]; }
  int cursorX() const { return x_; }
  int cursorY() const { return y_; }
  bool cursorVisible() const { return cursorVisible_; }
  /// Control bytes or sequences this emulator did not understand.
  const std::string& unknown() const { return unknown_; }

  /// Whether a cell looks as `want` says: the same text, width and style, where a blank's
  /// foreground (and bold or dim) shows nothing, only its background, underline and reverse.
  static bool looksAs(const ui::Cell& have, const ui::Cell& want) {
    std::string wantText = want.width == 0 ? "" : ui::displayCluster(want.text);
    if (wantText != have.text || want.width != have.width) return false;
    if (want.style == have.style) return true;
    constexpr uint8_t kShown = term::kAttrUnderline | term::kAttrReverse;
    return wantText == " " && want.style.bg == have.style.bg && (want.style.attrs & kShown) == 0 &&
           (have.style.attrs & kShown) == 0;
  }

  /// Whether the grid shows `buffer` (every cell as looksAs says) and its cursor.
  bool shows(const ui::CellBuffer& buffer, std::string* why = nullptr) const {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const ui::Cell& want = buffer.at(x, y);
        const ui::Cell& have = at(x, y);
        std::string wantText = want.width == 0 ? "" : ui::displayCluster(want.text);
        if (want.width == 0 && have.width == 0) continue;
        if (!looksAs(have, want)) {
          if (why)
            *why = "cell " + std::to_string(x) + "," + std::to_string(y) + ": want '" + wantText +
                   "' have '" + have.text + "'";
          return false;
        }
      }
    }
    if (buffer.cursor().has_value() != cursorVisible_) {
      if (why) *why = "cursor visibility";
      return false;
    }
    if (buffer.cursor() && (buffer.cursor()->x != x_ || buffer.cursor()->y != y_)) {
      if (why) *why = "cursor position";
      return false;
    }
    return true;
  }

 private:
  // Blanks cells [from, to) of row y as an erase does.
  void erase(int y, int from, int to) {
    ui::Cell blank;
    if (backColorErase_) blank.style.bg = style_.bg;
    for (int x = std::max(0, from); x < std::min(to, width_); ++x) cell(x, y) = blank;
  }

  ui::Cell& cell(int x, int y) { return cells_[static_cast<size_t>(y * width_ + x)]; }

  void print(std::string_view cluster) {
    int w = widthOf_ ? widthOf_(cluster) : 0;
    if (w == 0) w = ui::clusterWidth(cluster);
    if (w == 0) w = 1;
    if (x_ + w > width_) {  // pending wrap
      x_ = 0;
      if (y_ < height_ - 1) ++y_;
    }
    last_.assign(cluster);
    ui::Cell& c = cell(x_, y_);
    c.text.assign(cluster);
    c.width = static_cast<uint8_t>(w);
    c.style = style_;
    for (int i = 1; i < w && x_ + i < width_; ++i) {
      ui::Cell& tail = cell(x_ + i, y_);
      tail.text.clear();
      tail.width = 0;
      tail.style = style_;
    }
    x_ += w;
  }

  void sgr(const std::vector<int>& p) {
    if (p.empty()) {
      style_ = term::Style{};
      return;
    }
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0)
        style_ = term::Style{};
      else if (v == 1)
        style_.attrs |= term::kAttrBold;
      else if (v == 2)
        style_.attrs |= term::kAttrDim;
      else if (v == 4)
        style_.attrs |= term::kAttrUnderline;
      else if (v == 7)
        style_.attrs |= term::kAttrReverse;
      else if (v >= 30 && v <= 37)
        style_.fg = static_cast<term::Color>(v - 30);
      else if (v >= 40 && v <= 47)
        style_.bg = static_cast<term::Color>(v - 40);
      else if (v >= 90 && v <= 97)
        style_.fg = static_cast<term::Color>(v - 90 + 8);
      else if (v >= 100 && v <= 107)
        style_.bg = static_cast<term::Color>(v - 100 + 8);
      else if (v == 22)
        style_.attrs &= static_cast<uint8_t>(~(term::kAttrBold | term::kAttrDim));
      else if (v == 24)
        style_.attrs &= static_cast<uint8_t>(~term::kAttrUnderline);
      else if (v == 27)
        style_.attrs &= static_cast<uint8_t>(~term::kAttrReverse);
      else if (v == 39)
        style_.fg = term::kDefaultColor;
      else if (v == 49)
        style_.bg = term::kDefaultColor;
      else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? style_.fg : style_.bg) = static_cast<term::Color>(p[i + 2]);
        i += 2;
      } else {
        unknown_ += "sgr" + std::to_string(v);
      }
    }
  }

  size_t escape(std::string_view b, size_t i) {
    if (i + 1 >= b.size()) return b.size();
    if (b[i + 1] == '(' || b[i + 1] == ')') return std::min(b.size(), i + 3);  // charset
    if (b[i + 1] != '[') {
      unknown_ += "ESC";
      unknown_ += b[i + 1];
      return i + 2;
    }
    size_t j = i + 2;
    bool priv = j < b.size() && b[j] == '?';
    if (priv) ++j;
    std::vector<int> params;
    std::string num;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) {
      if (b[j] == ';') {
        params.push_back(num.empty() ? 0 : std::stoi(num));
        num.clear();
      } else {
        num += b[j];
      }
      ++j;
    }
    if (!num.empty() || !params.empty()) params.push_back(num.empty() ? 0 : std::stoi(num));
    if (j >= b.size()) return b.size();
    char f = b[j];
    auto arg = [&](size_t k, int def) {
      return k < params.size() && params[k] != 0 ? params[k] : def;
    };
    if (priv) {
      for (int p : params) {
        if (p == 25)
          cursorVisible_ = f == 'h';
        else if (p != 12)
          unknown_ += "?" + std::to_string(p) + f;
      }
      return j + 1;
    }
    switch (f) {
      case 'H':
      case 'f':
        y_ = std::min(arg(0, 1), height_) - 1;
        x_ = std::min(arg(1, 1), width_) - 1;
        break;
      case 'A':
        y_ = std::max(0, y_ - arg(0, 1));
        break;
      case 'B':
        y_ = std::min(height_ - 1, y_ + arg(0, 1));
        break;
      case 'C':
        x_ = std::min(width_ - 1, std::min(x_, width_ - 1) + arg(0, 1));
        break;
      case 'D':
        x_ = std::max(0, std::min(x_, width_ - 1) - arg(0, 1));
        break;
      case 'G':
        x_ = std::min(arg(0, 1), width_) - 1;
        break;
      case 'd':
        y_ = std::min(arg(0, 1), height_) - 1;
        break;
      case 'J':
        if (arg(0, 0) == 2) {
          for (int y = 0; y < height_; ++y) erase(y, 0, width_);
        } else if (arg(0, 0) == 0) {
          erase(y_, x_, width_);
          for (int y = y_ + 1; y < height_; ++y) erase(y, 0, width_);
        } else {
          unknown_ += "J";
        }
        break;
      case 'K':
        if (arg(0, 0) == 0)
          erase(y_, x_, width_);
        else
          unknown_ += "K";
        break;
      case 'X':
        erase(y_, x_, x_ + arg(0, 1));
        break;
      case 'm':
        sgr(params);
        break;
      case 'b':  // REP: the last character drawn, again
        if (!last_.empty()) {
          std::string last = last_;
          for (int n = arg(0, 1); n > 0; --n) print(last);
        }
        break;
      default:
        unknown_ += "CSI";
        unknown_ += f;
    }
    return j + 1;
  }

  int width_;
  int height_;
  bool backColorErase_;
  std::vector<ui::Cell> cells_;
  term::Style style_;
  int x_ = 0;
  int y_ = 0;
  bool cursorVisible_ = true;
  std::string unknown_;
  std::string last_;
  std::function<int(std::string_view)> widthOf_;
};

}  // namespace vt

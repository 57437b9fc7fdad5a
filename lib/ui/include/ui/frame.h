#pragma once
// The box around a widget: background, border, and a title set into the top border line.

#include <string>

#include "term/style.h"
#include "ui/cell_buffer.h"

namespace ui {

enum Align : int { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

class Frame {
 public:
  /// Draws the border (double lines when `focused`), the title and the background into
  /// `area`; returns the rectangle inside the border.
  Rect draw(CellBuffer& buffer, const Rect& area, bool focused) const;
  /// The rectangle inside the border of a frame drawn into `area`.
  Rect inner(const Rect& area) const { return border_ ? area.inset(1) : area; }

  Frame& setBorder(bool on) {
    border_ = on;
    return *this;
  }
  Frame& setTitle(std::string title) {
    title_ = std::move(title);
    return *this;
  }
  /// kAlignLeft, kAlignCenter (the default) or kAlignRight.
  Frame& setTitleAlign(int align) {
    titleAlign_ = align;
    return *this;
  }
  Frame& setTitleColor(term::Color color) {
    titleColor_ = color;
    return *this;
  }
  Frame& setBackgroundColor(term::Color color) {
    background_ = color;
    return *this;
  }
  Frame& setBorderColor(term::Color color) {
    borderColor_ = color;
    return *this;
  }

  /// In a US-ASCII locale a title too long for the frame ends in "$" instead of "…".
  Frame& setAsciiOnly(bool on) {
    asciiOnly_ = on;
    return *this;
  }

  bool border() const { return border_; }
  const std::string& title() const { return title_; }
  term::Color backgroundColor() const { return background_; }

 private:
  bool border_ = false;
  std::string title_;
  int titleAlign_ = kAlignCenter;
  term::Color titleColor_ = 15;
  term::Color background_ = term::kDefaultColor;
  term::Color borderColor_ = 15;
  bool asciiOnly_ = false;
};

}  // namespace ui

#include "ui/screen.h"

namespace ui {

Screen::Screen(const term::Description& description) : out_(description) {}

std::string Screen::render(const CellBuffer& next) {
  if (fresh_ || next.width() != shown_.width() || next.height() != shown_.height()) {
    out_.invalidate();
    out_.setSize(next.width(), next.height());
    out_.clear();
    shown_.resize(next.width(), next.height());
    fresh_ = false;
  }
  for (int y = 0; y < next.height(); ++y) {
    for (int x = 0; x < next.width(); ++x) {
      const Cell& cell = next.at(x, y);
      if (cell == shown_.at(x, y)) continue;
      shown_.copyCell(x, y, cell);
      if (cell.width == 0) {
        // The second half of a wide character: drawn with its first half. A continuation
        // without its lead (never made by the buffer) is left alone.
        continue;
      }
      out_.moveTo(x, y);
      out_.setStyle(cell.style);
      out_.put(cell.text, cell.width);
      if (cell.width == 2) {
        ++x;
        shown_.copyCell(x, y, next.at(x, y));
      }
    }
  }
  if (next.cursor()) {
    out_.moveTo(next.cursor()->x, next.cursor()->y);
    out_.showCursor(true);
  } else {
    out_.showCursor(false);
  }
  return out_.take();
}

}  // namespace ui

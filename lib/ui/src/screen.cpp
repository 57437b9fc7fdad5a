#include "ui/screen.h"

#include "ui/text.h"

namespace ui {
namespace {

// A disputed cluster is a regional indicator (four bytes) or holds a ZWJ, VS16 or modifier (three
// bytes and more) after its base: most cells, the borders' lines among them, are ruled out by
// their size alone.
bool disputed(const Cell& cell) { return cell.text.size() >= 4 && widthDisputed(cell.text); }

bool rowHasDisputed(const CellBuffer& b, int y) {
  for (int x = 0; x < b.width(); ++x) {
    if (disputed(b.at(x, y))) return true;
  }
  return false;
}

}  // namespace

Screen::Screen(const term::Description& description, bool asciiOnly)
    : out_(description, asciiOnly) {}

void Screen::drawCell(int x, int y, const Cell& cell) {
  out_.moveTo(x, y);
  out_.setStyle(cell.style);
  if (!disputed(cell)) {
    out_.put(cell.text, cell.width);
    return;
  }
  // Blank its cells first, draw the cluster over them, and take the cursor as lost.
  for (int i = 0; i < cell.width; ++i) out_.put(" ", 1);
  out_.forgetCursor();
  out_.moveTo(x, y);
  out_.put(cell.text, cell.width);
  out_.forgetCursor();
}

std::string Screen::render(const CellBuffer& next) {
  if (fresh_ || next.width() != shown_.width() || next.height() != shown_.height()) {
    out_.invalidate();
    out_.setSize(next.width(), next.height());
    out_.clear();
    shown_.resize(next.width(), next.height());
    fresh_ = false;
  }
  bool cursorRowUnsure = false;
  for (int y = 0; y < next.height(); ++y) {
    bool unsure = rowHasDisputed(next, y) || rowHasDisputed(shown_, y);
    if (next.cursor() && next.cursor()->y == y) cursorRowUnsure = unsure;
    bool repaint = false;  // on an unsure row, everything from the first change on
    for (int x = 0; x < next.width(); ++x) {
      const Cell& cell = next.at(x, y);
      if (!repaint && cell == shown_.at(x, y)) continue;
      if (unsure && !repaint) {
        repaint = true;
        out_.forgetCursor();
      }
      shown_.copyCell(x, y, cell);
      if (cell.width == 0) {
        // The second half of a wide character: drawn with its first half. A continuation
        // without its lead (never made by the buffer) is left alone.
        continue;
      }
      drawCell(x, y, cell);
      if (cell.width == 2) {
        ++x;
        shown_.copyCell(x, y, next.at(x, y));
      }
    }
  }
  if (next.cursor()) {
    if (cursorRowUnsure) out_.forgetCursor();
    out_.moveTo(next.cursor()->x, next.cursor()->y);
    out_.showCursor(true);
  } else {
    out_.showCursor(false);
  }
  return out_.take();
}

}  // namespace ui

#include "ui/screen.h"

#include <algorithm>
#include <vector>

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

// A blank shows nothing of its foreground: two blanks look the same when their backgrounds do,
// unless an underline or reverse video shows on them.
bool plainBlank(const Cell& cell) {
  constexpr uint8_t kShowOnBlank = term::kAttrUnderline | term::kAttrReverse;
  return cell.width == 1 && cell.text == " " && (cell.style.attrs & kShowOnBlank) == 0;
}

bool looksSame(const Cell& a, const Cell& b) {
  return a == b || (plainBlank(a) && plainBlank(b) && a.style.bg == b.style.bg);
}

// The background most blanks of the frame have: clearing the screen to it leaves the fewest
// cells to draw.
term::Style commonBlank(const CellBuffer& b) {
  struct Count {
    term::Color bg;
    size_t cells;
  };
  std::vector<Count> counts;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const Cell& cell = b.at(x, y);
      if (!plainBlank(cell)) continue;
      auto it = std::find_if(counts.begin(), counts.end(),
                             [&](const Count& c) { return c.bg == cell.style.bg; });
      if (it == counts.end()) {
        counts.push_back({cell.style.bg, 1});
      } else {
        ++it->cells;
      }
    }
  }
  term::Style style;
  size_t most = 0;
  for (const Count& c : counts) {
    if (c.cells > most) {
      most = c.cells;
      style.bg = c.bg;
    }
  }
  return style;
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

int Screen::shortGap(const CellBuffer& next, int x, int y) const {
  // Skipping a cell costs a cursor move, three bytes at the least.
  constexpr size_t kMoveBytes = 3;
  size_t bytes = 0;
  for (int end = x; end < next.width(); ++end) {
    const Cell& cell = next.at(end, y);
    if (!looksSame(cell, shown_.at(end, y))) return end - x;
    if (cell.width != 1 || disputed(cell) || !out_.readyFor(x, y, cell.style)) return 0;
    bytes += cell.text.size();
    if (bytes > kMoveBytes) return 0;
  }
  return 0;
}

int Screen::drawBlanks(const CellBuffer& next, int x, int y, bool all) {
  const Cell& first = next.at(x, y);
  int end = x + 1;
  int last = x;  // the last cell of the run that needs drawing
  while (end < next.width() && looksSame(next.at(end, y), first)) {
    if (all || !looksSame(next.at(end, y), shown_.at(end, y))) last = end;
    ++end;
  }
  out_.moveTo(x, y);
  out_.blank(first.style, last - x + 1, end == next.width());
  for (int i = x; i < end; ++i) shown_.copyCell(i, y, next.at(i, y));
  return end;
}

std::string Screen::render(const CellBuffer& next) {
  if (fresh_ || next.width() != shown_.width() || next.height() != shown_.height()) {
    out_.invalidate();
    out_.setSize(next.width(), next.height());
    shown_.resize(next.width(), next.height());
    shown_.fill(shown_.bounds(), out_.clear(commonBlank(next)));
    fresh_ = false;
  }
  bool cursorRowUnsure = false;
  for (int y = 0; y < next.height(); ++y) {
    bool unsure = rowHasDisputed(next, y) || rowHasDisputed(shown_, y);
    if (next.cursor() && next.cursor()->y == y) cursorRowUnsure = unsure;
    bool repaint = false;  // on an unsure row, everything from the first change on
    for (int x = 0; x < next.width(); ++x) {
      const Cell& cell = next.at(x, y);
      if (!repaint && looksSame(cell, shown_.at(x, y))) {
        int cells = shortGap(next, x, y);
        for (int i = 0; i < cells; ++i) drawCell(x + i, y, next.at(x + i, y));
        x += cells - (cells > 0);
        continue;
      }
      if (unsure && !repaint) {
        repaint = true;
        out_.forgetCursor();
      }
      if (plainBlank(cell)) {
        x = drawBlanks(next, x, y, repaint) - 1;
        continue;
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

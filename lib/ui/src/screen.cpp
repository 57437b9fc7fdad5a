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

// More styles than this in one frame's changes, and it is drawn row by row in one pass.
constexpr size_t kMaxPasses = 16;

bool looksSame(const Cell& a, const Cell& b) {
  return a == b || (plainBlank(a) && plainBlank(b) && a.style.bg == b.style.bg);
}

// The background colour of most of the plain blanks in `b`.
term::Color commonBackground(const CellBuffer& b) {
  std::vector<int> count(257, 0);  // the default colour at 0, palette colour c at c + 1
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const Cell& cell = b.at(x, y);
      if (plainBlank(cell)) ++count[static_cast<size_t>(cell.style.bg + 1)];
    }
  }
  size_t best = 0;
  for (size_t i = 1; i < count.size(); ++i) {
    if (count[i] > count[best]) best = i;
  }
  return static_cast<term::Color>(static_cast<int>(best) - 1);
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
  if (!out_.readyFor(x, y, next.at(x, y).style)) return 0;
  size_t bytes = 0;
  for (int end = x; end < next.width(); ++end) {
    const Cell& cell = next.at(end, y);
    if (!looksSame(cell, shown_.at(end, y))) return end - x;
    if (cell.width != 1 || disputed(cell) || cell.style != next.at(x, y).style) return 0;
    bytes += cell.text.size();
    if (bytes > kMoveBytes) return 0;
  }
  return 0;
}

Screen::BlankRun Screen::blankRun(const CellBuffer& next, int x, int y, bool all) const {
  const Cell& first = next.at(x, y);
  BlankRun run{x + 1, x, true};
  while (run.end < next.width() && looksSame(next.at(run.end, y), first)) {
    if (all || !looksSame(next.at(run.end, y), shown_.at(run.end, y))) run.last = run.end;
    ++run.end;
  }
  // Erasing the rest of the row loses nothing when every cell after the run is drawn anyway
  // or already looks like the erased blanks; what is shown then stays right as it stands.
  for (int i = run.end; i < next.width() && run.mayEraseLine; ++i) {
    const Cell& cell = next.at(i, y);
    run.mayEraseLine = all || !looksSame(cell, shown_.at(i, y)) || looksSame(cell, first);
  }
  return run;
}

int Screen::drawBlanks(const CellBuffer& next, int x, int y, const BlankRun& run) {
  out_.moveTo(x, y);
  // Blanks before text of their own style (a button's margin) are written in that whole style,
  // which the text then needs no change of.
  if (run.last + 1 == run.end && run.end < next.width() &&
      next.at(run.end, y).style == next.at(x, y).style) {
    out_.setStyle(next.at(x, y).style);
  }
  out_.blank(next.at(x, y).style, run.last - x + 1, run.mayEraseLine);
  for (int i = x; i < run.end; ++i) shown_.copyCell(i, y, next.at(i, y));
  return run.end;
}

void Screen::drawRow(const CellBuffer& next, int y, const Row& row, const term::Style* only) {
  const bool unsure = row.unsure;
  bool repaint = false;  // on an unsure row, everything from the first change on
  for (int x = row.first; x < row.end; ++x) {
    const Cell& cell = next.at(x, y);
    if (only != nullptr && out_.shownStyle(cell.style) != *only) continue;  // left to its turn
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
      x = drawBlanks(next, x, y, blankRun(next, x, y, repaint)) - 1;
      continue;
    }
    if (cell.width == 1 && !disputed(cell)) {
      // A run of one character goes out at once, as the character and a count where the
      // terminal repeats characters.
      int n = 1;
      while (x + n < row.end && next.at(x + n, y) == cell &&
             (repaint || !looksSame(cell, shown_.at(x + n, y)))) {
        ++n;
      }
      out_.moveTo(x, y);
      out_.setStyle(cell.style);
      out_.putRun(cell.text, 1, n);
      for (int i = 0; i < n; ++i) shown_.copyCell(x + i, y, cell);
      x += n - 1;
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

std::string Screen::render(const CellBuffer& next) {
  if (fresh_ || next.width() != shown_.width() || next.height() != shown_.height()) {
    out_.invalidate();
    out_.setSize(next.width(), next.height());
    shown_.resize(next.width(), next.height());
    // One clear fills the screen with the background most blanks have, where the terminal
    // erases with the current one; the diff then draws only what stands on it.
    term::Style fill;
    fill.bg = commonBackground(next);
    if (out_.clear(fill)) shown_.fill(shown_.bounds(), fill);
    fresh_ = false;
  }
  std::vector<Row> rows(static_cast<size_t>(next.height()));
  for (int y = 0; y < next.height(); ++y) {
    Row& row = rows[static_cast<size_t>(y)];
    row.unsure = rowHasDisputed(next, y) || rowHasDisputed(shown_, y);
    row.first = row.end = next.width();
    for (int x = 0; x < next.width(); ++x) {
      if (looksSame(next.at(x, y), shown_.at(x, y))) continue;
      if (row.first == next.width()) row.first = x;
      row.end = x + 1;
    }
    if (row.unsure && row.first < row.end) row.end = next.width();
  }
  // The cells of one style after another, each style in the order it first comes, so that a
  // style is entered about once a frame however often it alternates with another along the
  // rows (the border and the labels beside it): a move costs less than two style changes. The
  // blanks of a style go with it, erased where that is cheaper.
  std::vector<term::Style> styles;
  for (int y = 0; y < next.height(); ++y) {
    const Row& row = rows[static_cast<size_t>(y)];
    if (row.unsure) continue;
    for (int x = row.first; x < row.end; ++x) {
      const Cell& cell = next.at(x, y);
      if (looksSame(cell, shown_.at(x, y))) continue;
      const term::Style shown = out_.shownStyle(cell.style);
      if (std::find(styles.begin(), styles.end(), shown) == styles.end()) {
        if (styles.size() == kMaxPasses) {
          styles.clear();  // a picture of many styles is drawn row by row
          y = next.height();
          break;
        }
        styles.push_back(shown);
      }
    }
  }
  for (const term::Style& style : styles) {
    for (int y = 0; y < next.height(); ++y) {
      const Row& row = rows[static_cast<size_t>(y)];
      if (!row.unsure) drawRow(next, y, row, &style);
    }
  }
  for (int y = 0; y < next.height(); ++y) {
    const Row& row = rows[static_cast<size_t>(y)];
    drawRow(next, y, row, nullptr);
    // However wide the terminal drew a disputed cluster, its row may have wrapped early: no
    // move from here may count on where the cursor stands.
    if (row.unsure && row.first < row.end) out_.forgetCursor();
  }
  const std::optional<Point>& cursor = next.cursor();
  if (cursor) {
    if (cursor->y >= 0 && cursor->y < next.height() &&
        rows[static_cast<size_t>(cursor->y)].unsure) {
      out_.forgetCursor();
    }
    out_.placeCursor(cursor->x, cursor->y);
    out_.showCursor(true);
  } else {
    out_.showCursor(false);
  }
  return out_.take();
}

}  // namespace ui

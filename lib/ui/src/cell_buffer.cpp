/*
 * Keeps a grid of styled cells that drawing code paints on, clipped to a rectangle. A wide
 * character takes two cells: a lead of width 2 holding the text, then a tail of width 0 with none.
 * Before writing, fill() and put() blank wide characters they would cut in half. print() splits
 * text into clusters and hands them to put(), which falls back on fill() where a cluster is only
 * partly visible.
 */
#include "ui/cell_buffer.h"

#include <algorithm>

#include "ui/text.h"

namespace ui {

Rect Rect::intersect(const Rect& other) const {
  int left = std::max(x, other.x);
  int top = std::max(y, other.y);
  int r = std::min(right(), other.right());
  int b = std::min(bottom(), other.bottom());
  // Rectangles that don't meet give a negative difference, clamped to 0: x 0..5 against 8..12
  // gives 5 - 8, so width 0.
  return Rect{left, top, std::max(0, r - left), std::max(0, b - top)};
}

Rect Rect::inset(int n) const {
  return Rect{x + n, y + n, std::max(0, w - 2 * n), std::max(0, h - 2 * n)};
}

CellBuffer::CellBuffer(int width, int height) { resize(width, height); }

void CellBuffer::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  cursor_.reset();
}

// The old content and cursor are dropped, not carried over, and negative sizes count as 0.
void CellBuffer::resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  cells_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Cell{});
  cursor_.reset();
}

void CellBuffer::fill(const Rect& area, const term::Style& style) {
  Rect r = area.intersect(bounds());
  if (r.empty()) return;
  for (int y = r.y; y < r.bottom(); ++y) {
    // A wide character may straddle either edge of the area; its half outside must not survive
    // alone.
    breakWide(r.x, y);
    if (r.right() < width_) breakWide(r.right(), y);
    for (int x = r.x; x < r.right(); ++x) {
      Cell& c = cell(x, y);
      c.text.assign(1, ' ');
      c.width = 1;
      c.style = style;
    }
  }
}

// Turns both halves of a wide character into one-cell spaces, whichever half x is on; their styles
// stay.
void CellBuffer::breakWide(int x, int y) {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
  Cell& c = cell(x, y);
  if (c.width == 0 && x > 0) {
    Cell& lead = cell(x - 1, y);
    lead.text.assign(1, ' ');
    lead.width = 1;
    c.text.assign(1, ' ');
    c.width = 1;
  } else if (c.width == 2 && x + 1 < width_) {
    Cell& tail = cell(x + 1, y);
    tail.text.assign(1, ' ');
    tail.width = 1;
    c.text.assign(1, ' ');
    c.width = 1;
  }
}

int CellBuffer::put(int x, int y, std::string_view cluster, int width, const term::Style& style,
                    const Rect& clip) {
  Rect r = clip.intersect(bounds());
  // The full width is returned even when nothing is drawn, so print() keeps its columns right for
  // clipped text.
  if (y < r.y || y >= r.bottom()) return width;
  bool fits = x >= r.x && x + width <= r.right();
  if (!fits) {
    // Only part of a wide character is visible: show blanks rather than half a glyph.
    for (int i = 0; i < width; ++i) {
      if (x + i >= r.x && x + i < r.right()) fill(Rect{x + i, y, 1, 1}, style);
    }
    return width;
  }
  breakWide(x, y);
  if (width == 2) breakWide(x + 1, y);
  Cell& c = cell(x, y);
  c.text = displayCluster(cluster);
  c.width = static_cast<uint8_t>(width);
  c.style = style;
  if (width == 2) {
    Cell& tail = cell(x + 1, y);
    tail.text.clear();
    tail.width = 0;
    tail.style = style;
  }
  return width;
}

int CellBuffer::print(int x, int y, std::string_view text, const term::Style& style,
                      const Rect& clip) {
  int used = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = clusterEnd(text, pos);
    std::string_view cluster = text.substr(pos, end - pos);
    if (x + used >= clip.right()) break;
    used += put(x + used, y, cluster, displayWidth(cluster), style, clip);
    pos = end;
  }
  return used;
}

std::string CellBuffer::rowText(int y) const {
  std::string out;
  for (int x = 0; x < width_; ++x) {
    const Cell& c = at(x, y);
    if (c.width != 0) out += c.text;
  }
  return out;
}

}  // namespace ui

#pragma once
// A grid of terminal cells that widgets draw into. A wide character takes two cells: the first
// holds the cluster with width 2, the second is a continuation cell (width 0) that shows nothing
// of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace ui {

/// A rectangle of cells; x, y at the top left, w, h may be zero.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  int right() const { return x + w; }   // one past the last column
  int bottom() const { return y + h; }  // one past the last row
  bool empty() const { return w <= 0 || h <= 0; }
  bool contains(int px, int py) const {
    return px >= x && px < right() && py >= y && py < bottom();
  }
  /// The part of this rectangle inside `other`.
  Rect intersect(const Rect& other) const;
  /// This rectangle shrunk by `n` cells on every side (never below zero size).
  Rect inset(int n) const;
  bool operator==(const Rect&) const = default;
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

/// One cell: the bytes of a grapheme cluster, the cells it takes, and its style.
struct Cell {
  std::string text = " ";
  uint8_t width = 1;  // 0 for the continuation cell of a wide character
  term::Style style;
  bool operator==(const Cell&) const = default;
};

class CellBuffer {
 public:
  CellBuffer() = default;
  CellBuffer(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return Rect{0, 0, width_, height_}; }

  /// Blanks every cell with the default style and hides the cursor; keeps the size.
  void clear();
  /// Changes the size; every cell is blank afterwards.
  void resize(int width, int height);

  const Cell& at(int x, int y) const { return cells_[static_cast<size_t>(y * width_ + x)]; }
  /// Replaces one cell as it stands, width and all (for keeping a copy of another buffer in
  /// step; drawing goes through put()).
  void copyCell(int x, int y, const Cell& cell) { this->cell(x, y) = cell; }

  /// Fills the part of `area` inside the buffer with blanks of `style`.
  void fill(const Rect& area, const term::Style& style);

  /// Puts one cluster of `width` cells (1 or 2) at (x, y), clipped to `clip` and the buffer.
  /// A wide cluster that is cut by the clip leaves blanks in the cells it would have covered.
  /// Returns `width`, the number of columns to advance.
  int put(int x, int y, std::string_view cluster, int width, const term::Style& style,
          const Rect& clip);

  /// Prints `text` cluster by cluster from (x, y) within `clip`; returns the cells used.
  int print(int x, int y, std::string_view text, const term::Style& style, const Rect& clip);

  /// Where the terminal cursor is shown after this frame; none hides it.
  void setCursor(std::optional<Point> cursor) { cursor_ = cursor; }
  const std::optional<Point>& cursor() const { return cursor_; }

  /// The text of row `y` (continuation cells left out), for tests and benchmarks.
  std::string rowText(int y) const;

 private:
  Cell& cell(int x, int y) { return cells_[static_cast<size_t>(y * width_ + x)]; }
  // Blanks the halves of a wide character that a write to (x, y) would split.
  void breakWide(int x, int y);

  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
  std::optional<Point> cursor_;
};

}  // namespace ui

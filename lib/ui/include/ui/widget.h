#pragma once
// What the application asks of the widget at its root: draw into a cell buffer, take keys and
// mouse clicks. Widgets never touch the terminal.

#include "term/event.h"
#include "ui/cell_buffer.h"

namespace ui {

/// A recognised mouse gesture of the left button, in screen cells.
enum class MouseAction : uint8_t {
  Click,        // press and release without moving in between
  DoubleClick,  // a second click within 500 ms of a click
};

class Widget {
 public:
  virtual ~Widget() = default;
  /// Draws the widget into `area` of `buffer` and places (or hides) the cursor.
  virtual void draw(CellBuffer& buffer, const Rect& area) = 0;
  /// Handles a key; returns whether it was used.
  virtual bool handleKey(const term::KeyEvent& key) = 0;
  /// Handles a mouse gesture at screen cell (x, y), as laid out by the last draw.
  virtual bool handleMouse(MouseAction action, int x, int y) = 0;
};

}  // namespace ui

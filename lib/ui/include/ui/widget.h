#pragma once
// What the application asks of the widget at its root: draw into a cell buffer, take keys,
// pasted text and mouse clicks. Widgets never touch the terminal.

#include <string_view>

#include "term/event.h"
#include "ui/cell_buffer.h"

namespace ui {

/// A recognised mouse gesture of the left button, in screen cells.
enum class MouseAction : uint8_t {
  Click,        // press and release without moving in between
  DoubleClick,  // a second click within 500 ms of a click
};

/// What the terminal the widgets are drawn for can show: widgets mark with attributes what
/// colours cannot show on a terminal without them, and keep to ASCII where the locale is.
struct Display {
  int colors = 256;  // 0 where the terminal has none
  bool bold = true;
  bool underline = true;
  bool reverse = true;
  bool hideCursor = true;  // false where the cursor cannot be hidden (the vt100)
  bool asciiOnly = false;
  bool operator==(const Display&) const = default;
};

class Widget {
 public:
  virtual ~Widget() = default;
  /// Tells the widget the terminal it is drawn for, before the first draw of a run.
  virtual void setDisplay(const Display& display) { (void)display; }
  /// Tells the widget the area it fills: before the first draw of a run and after every
  /// resize, before the events that follow the resize. Mouse positions are read against it.
  virtual void setArea(const Rect& area) { (void)area; }
  /// Draws the widget into `area` of `buffer` and places (or hides) the cursor.
  virtual void draw(CellBuffer& buffer, const Rect& area) = 0;
  /// Handles a key; returns whether it was used.
  virtual bool handleKey(const term::KeyEvent& key) = 0;
  /// Handles text the user pasted (raw bytes, possibly one part of a longer paste); returns
  /// whether it was used.
  virtual bool handlePaste(std::string_view text) {
    (void)text;
    return false;
  }
  /// Handles a mouse gesture at screen cell (x, y) of the area set by setArea().
  virtual bool handleMouse(MouseAction action, int x, int y) = 0;
};

}  // namespace ui

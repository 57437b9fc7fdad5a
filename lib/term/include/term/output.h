#pragma once
// Builds the bytes of one frame for a terminal. It remembers where the terminal's cursor really
// is and which style is in effect, and emits only the changes, choosing the cheapest cursor move.
// Nothing is written here: the frame is taken whole and handed to Terminal::write in one call.

#include <string>
#include <string_view>

#include "term/description.h"
#include "term/style.h"

namespace term {

class Output {
 public:
  /// `asciiOnly`: the locale is US-ASCII, so no byte at or above 0x80 goes out (see put()).
  explicit Output(const Description& description, bool asciiOnly = false);

  bool asciiOnly() const { return asciiOnly_; }

  /// Moves the cursor to a zero-based cell (emits nothing when it is already there).
  void moveTo(int x, int y);
  /// Whether the cursor is known to be at (x, y), and whether `style` is the one in effect:
  /// writing a cell there then costs nothing but its text.
  bool readyFor(int x, int y, const Style& style) const;
  /// Switches to `style`, mapping palette colours to what the terminal offers and rendering the
  /// attributes with the description's own strings (an attribute it lacks is left out).
  void setStyle(const Style& style);
  /// Writes one grapheme cluster of `width` cells at the cursor and advances it. When asciiOnly,
  /// a box-drawing character goes out through the terminal's line-drawing set (acsc, smacs,
  /// rmacs) where it has one, else as '+', '-' or '|'; any other non-ASCII cluster becomes one
  /// '?' per cell.
  void put(std::string_view cluster, int width);
  /// Forgets where the cursor is, so that the next move is absolute: after a cluster whose width
  /// terminals disagree on, the real cursor may be a cell off from where we think it is.
  void forgetCursor();
  /// Shows or hides the cursor (emits nothing when unchanged).
  void showCursor(bool visible);
  /// Blanks `n` cells in `style` from the cursor with spaces or, where the cells the terminal
  /// erases look like those blanks, with ech, or with el when `mayEraseLine` says the rest of
  /// the row may be blanked too: whichever is cheapest. Spaces move the cursor past the cells;
  /// the erases leave it where it is.
  void blank(const Style& style, int n, bool mayEraseLine);
  /// Whether blank() with these arguments would erase rather than write spaces.
  bool erases(const Style& style, int n, bool mayEraseLine) const;
  /// Clears the whole screen with the default style.
  void clear();
  /// Forgets what the terminal shows, cursor position and style (after a resize or a start).
  void invalidate();
  /// Tells the screen size; writing into the last column then makes the cursor position
  /// unknown (terminals differ in where they leave it), so the next move is absolute.
  void setSize(int width, int height);

  /// The colour the terminal will show for palette colour `color`, given its colour count;
  /// kDefaultColor where it has none. `bright` is set when an 8-colour terminal needs bold
  /// to show a bright foreground.
  static Color mapColor(Color color, int colors, bool* bright = nullptr);

  /// The bytes built since the last take(); empty when nothing changed.
  std::string take();

 private:
  void emitMove(int x, int y);
  Style mapStyle(const Style& style) const;
  void emitStyle(const Style& target);
  bool erasesAs(const Style& shown) const;
  Style blankStyle(const Style& style) const;
  std::string eraseFor(const Style& target, int n, bool mayEraseLine) const;
  void putAscii(std::string_view cluster, int width);
  void lineDrawing(bool on);
  void afterReset();

  const Description& description_;
  bool asciiOnly_ = false;
  int lineDrawing_ = -1;  // whether the line-drawing set is selected; -1 unknown
  std::string bytes_;
  int width_ = 0;  // 0: unknown
  int height_ = 0;
  int x_ = -1;
  int y_ = -1;
  Style style_;
  bool styleKnown_ = false;
  int cursorVisible_ = -1;  // -1 unknown
};

}  // namespace term

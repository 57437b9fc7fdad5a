#pragma once
// Builds the bytes of one frame for a terminal. It remembers where the terminal's cursor really
// is and which style is in effect, and emits only the changes, choosing the cheapest cursor move
// and the shorter of a style written anew and written as its difference from the last one.
// Where the terminal wraps at the right margin only when the next character comes (am and xenl),
// a row drawn to its end leads into the next one with no move at all; where it repeats a
// character (rep), a run of one character goes out as that character and a count.
// Nothing is written here: the frame is taken whole and handed to Terminal::write in one call.

#include <cstdint>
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
  /// Moves the cursor to where the user is to see it. Unlike moveTo(), which takes the start
  /// of the next row as reached once a row is written to its margin (the next character wraps
  /// there), this makes the move on the terminal now.
  void placeCursor(int x, int y);
  /// Whether the cursor is known to be at (x, y), and whether `style` is the one in effect:
  /// writing a cell there then costs nothing but its text.
  bool readyFor(int x, int y, const Style& style) const;
  /// Switches to `style`, mapping palette colours to what the terminal offers and rendering the
  /// attributes with the description's own strings (an attribute it lacks is left out).
  void setStyle(const Style& style);
  /// The style the terminal shows for `style` (see setStyle()).
  Style shownStyle(const Style& style) const { return mapStyle(style); }
  /// Writes one grapheme cluster of `width` cells at the cursor and advances it (past the last
  /// column, see setSize()). When asciiOnly, a box-drawing character goes out through the
  /// terminal's line-drawing set (acsc, smacs, rmacs) where it has one, else as '+', '-' or
  /// '|'; any other non-ASCII cluster becomes one '?' per cell.
  void put(std::string_view cluster, int width);
  /// Writes `cluster` `n` times (see put()), as one character and a repeat count where the
  /// terminal has rep and that is shorter.
  void putRun(std::string_view cluster, int width, int n);
  /// Forgets where the cursor is, so that the next move is absolute: after a cluster whose width
  /// terminals disagree on, the real cursor may be a cell off from where we think it is.
  void forgetCursor();
  /// Shows or hides the cursor (emits nothing when unchanged).
  void showCursor(bool visible);
  /// Blanks `n` cells in `style` from the cursor with spaces (see putRun()) or, where the cells
  /// the terminal erases look like those blanks, with ech, or with el when `mayEraseLine` says
  /// the rest of the row may be blanked too: whichever is cheapest. Spaces move the cursor past
  /// the cells; the erases leave it where it is.
  void blank(const Style& style, int n, bool mayEraseLine);
  /// Whether blank() with these arguments would erase rather than write spaces.
  bool erases(const Style& style, int n, bool mayEraseLine) const;
  /// Clears the whole screen. Where erased cells take the current background (bce), the screen
  /// is cleared to `background`'s background colour: then true, and the cells are blanks of that
  /// colour; else they are blanks of the default style.
  bool clear(const Style& background = {});
  /// Forgets what the terminal shows, cursor position and style (after a resize or a start).
  void invalidate();
  /// Tells the screen size. Writing into the last column leaves the cursor waiting at the margin
  /// where the terminal has am and xenl: a move to the start of the next row is then free, as
  /// long as a character follows, and any other is a carriage return or absolute, since
  /// terminals differ in where the cursor stands there. Elsewhere, and at kMaxWidth (which may
  /// be a wider terminal's), the position becomes unknown and the next move is absolute.
  void setSize(int width, int height);

  /// The colour the terminal will show for palette colour `color`, given its colour count;
  /// kDefaultColor where it has none. `bright` is set when an 8-colour terminal needs bold
  /// to show a bright foreground.
  static Color mapColor(Color color, int colors, bool* bright = nullptr);

  /// The bytes built since the last take(); empty when nothing changed.
  std::string take();

 private:
  void emitMove(int x, int y);
  void settle();
  void unwrap();
  void advance(int cells);
  std::string styleBytes(const Style& target, bool reset) const;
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
  // Where the terminal's cursor stands at the right margin of a row it has written to the end,
  // waiting to wrap (am and xenl): kPending while x_, y_ are that row's end, kWrapping once a
  // move to the start of the next row was taken as done, for the next character to make true.
  enum class Margin : uint8_t { kNone, kPending, kWrapping };
  Margin margin_ = Margin::kNone;
  bool sgrParams_ = false;  // the colours are ECMA-48 SGR, so SGR 22, 24, 27, 39, 49 undo parts
  Style style_;
  bool styleKnown_ = false;
  int cursorVisible_ = -1;  // -1 unknown
};

}  // namespace term

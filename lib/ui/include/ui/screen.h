#pragma once
// The terminal side of drawing: remembers what the terminal shows and turns a new cell buffer
// into the bytes that change only the cells that differ, plus the cursor. The first frame, and
// the first after a resize, clears the screen (filled with the most common background, where
// the terminal's erases take the current one) and draws everything else. The changed cells go
// out one style after another, so that each style is entered about once a frame; runs of blanks
// are erased rather than written where the terminal's erases are cheaper and look the same, and
// runs of one character are repeated where the terminal can.
//
// Terminals disagree on the width of some clusters (emoji with modifiers, ZWJ sequences, VS16,
// flags; see widthDisputed): one draws such a cluster in one cell, another in two or four. On a
// row holding one, the cursor is only ever moved absolutely, both cells are blanked before the
// cluster is drawn (so a narrower rendering leaves no stale cell), and a change repaints the
// rest of the row (so a wider rendering is overwritten), which keeps every terminal in step.

#include <string>

#include "term/description.h"
#include "term/output.h"
#include "ui/cell_buffer.h"

namespace ui {

class Screen {
 public:
  /// `asciiOnly`: no byte at or above 0x80 may reach the terminal (a US-ASCII locale).
  explicit Screen(const term::Description& description, bool asciiOnly = false);

  /// The bytes that make the terminal show `next` (cells and cursor); empty when it already
  /// does. Afterwards the screen takes `next` as what the terminal shows.
  std::string render(const CellBuffer& next);

  /// Forgets what the terminal shows: the next render clears and draws everything.
  void invalidate() { fresh_ = true; }

 private:
  void drawCell(int x, int y, const Cell& cell);
  // A run of blanks that look like the one it starts with: `end` the column after it, `last` its
  // last cell that differs from what is shown, and whether the rest of the row may be erased.
  struct BlankRun {
    int end;
    int last;
    bool mayEraseLine;
  };
  // The run from (x, y); `all`: every cell of it counts as differing.
  BlankRun blankRun(const CellBuffer& next, int x, int y, bool all) const;
  // Draws a run of blanks through its last differing cell, with one erase where that is cheaper;
  // returns the column after the run.
  int drawBlanks(const CellBuffer& next, int x, int y, const BlankRun& run);
  // The number of unchanged cells from (x, y) on that are cheaper to write again than to move
  // over: the cursor stands before them, they are in the style in effect, and a change follows
  // them on the row. 0 when there are none.
  int shortGap(const CellBuffer& next, int x, int y) const;
  // What a frame changes on a row: its changes lie in columns [first, end); an unsure row (see
  // above) is drawn from its first change to its end.
  struct Row {
    bool unsure = false;
    int first = 0;
    int end = 0;
  };
  // Draws what differs on row y; only the cells of style `only`, where it is given.
  void drawRow(const CellBuffer& next, int y, const Row& row, const term::Style* only);

  term::Output out_;
  CellBuffer shown_;
  bool fresh_ = true;
};

}  // namespace ui

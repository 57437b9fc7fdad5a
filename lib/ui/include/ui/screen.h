#pragma once
// The terminal side of drawing: remembers what the terminal shows and turns a new cell buffer
// into the bytes that change only the cells that differ, plus the cursor. The first frame, and
// the first after a resize, clears the screen and draws everything.

#include <string>

#include "term/description.h"
#include "term/output.h"
#include "ui/cell_buffer.h"

namespace ui {

class Screen {
 public:
  explicit Screen(const term::Description& description);

  /// The bytes that make the terminal show `next` (cells and cursor); empty when it already
  /// does. Afterwards the screen takes `next` as what the terminal shows.
  std::string render(const CellBuffer& next);

  /// Forgets what the terminal shows: the next render clears and draws everything.
  void invalidate() { fresh_ = true; }

 private:
  term::Output out_;
  CellBuffer shown_;
  bool fresh_ = true;
};

}  // namespace ui

#pragma once
// A labelled one-line text field, plain or masked. The form lays it out; the field edits its
// text and draws the visible part of it.

#include <string>
#include <string_view>

#include "term/event.h"
#include "term/style.h"
#include "ui/cell_buffer.h"
#include "ui/line_editor.h"

namespace ui {

class InputField {
 public:
  /// `mask` empty shows the text as typed; otherwise each code point shows as `mask`.
  InputField(std::string label, std::string_view text, int fieldWidth, std::string mask = {});

  const std::string& label() const { return label_; }
  /// The widest the field is drawn; the text itself has no length limit.
  int fieldWidth() const { return fieldWidth_; }
  std::string text() const { return editor_.text(); }
  void setText(std::string_view text) { editor_.setText(text); }
  bool masked() const { return editor_.masked(); }
  LineEditor& editor() { return editor_; }
  const LineEditor& editor() const { return editor_; }

  /// Applies a text editing key (printable characters, moves, deletions); returns false for a
  /// key that means nothing to a field.
  bool handleKey(const term::KeyEvent& key);

  /// Inserts pasted text at the insertion point. The field holds one line: a tab becomes a
  /// space, line breaks and every other control character (C0, DEL, C1) are left out, and
  /// invalid UTF-8 becomes U+FFFD as typed text does.
  void paste(std::string_view text);

  /// Draws the field `width` cells wide at (x, y) within `clip`; returns the column of the
  /// insertion point.
  int drawField(CellBuffer& buffer, int x, int y, int width, const term::Style& style,
                const Rect& clip);

  /// Puts the insertion point on the character under `column` of a field drawn `width` wide,
  /// or at the end when the column is past the text.
  void clickAt(int width, int column);

 private:
  std::string label_;
  int fieldWidth_;
  LineEditor editor_;
};

}  // namespace ui

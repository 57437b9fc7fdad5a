/*
 * Connects a labelled one-line field to its line editor, which holds the text, cursor and scroll
 * position. Keys become editor calls, and the result tells the caller whether the key was used.
 * Drawing and clicking both lay the editor out for the given width first, because visible text and
 * columns are counted from its scroll position.
 */
#include "ui/input_field.h"

#include "base/utf8.h"
#include "ui/text.h"

namespace ui {

InputField::InputField(std::string label, std::string_view text, int fieldWidth, std::string mask)
    : label_(std::move(label)), fieldWidth_(fieldWidth), editor_(std::move(mask)) {
  editor_.setText(text);
}

bool InputField::handleKey(const term::KeyEvent& key) {
  using term::Key;
  switch (key.key) {
    case Key::Char:
      if (key.ctrl) {
        switch (key.ch) {
          case 'a':
            editor_.moveHome();
            return true;
          case 'e':
            editor_.moveEnd();
            return true;
          case 'k':
            editor_.deleteToEnd();
            return true;
          case 'u':
            editor_.deleteAll();
            return true;
          case 'w':
            editor_.deleteWordBefore();
            return true;
          case 'h':
            editor_.backspace();
            return true;  // the other Backspace code
          default:
            // An unknown control combination is reported as unused rather than typed as its
            // letter.
            return false;
        }
      }
      if (key.alt) {
        switch (key.ch) {
          case 'a':
            editor_.moveHome();
            return true;
          case 'b':
            editor_.moveWordLeft();
            return true;
          case 'e':
            editor_.moveEnd();
            return true;
          case 'f':
            editor_.moveWordRight();
            return true;
          default:
            break;  // any other printable character is typed as it is
        }
      }
      editor_.insert(key.ch);
      return true;
    case Key::Left:
      key.alt ? editor_.moveWordLeft() : editor_.moveLeft();
      return true;
    case Key::Right:
      key.alt ? editor_.moveWordRight() : editor_.moveRight();
      return true;
    case Key::Home:
      editor_.moveHome();
      return true;
    case Key::End:
      editor_.moveEnd();
      return true;
    case Key::Backspace:
      editor_.backspace();
      return true;
    case Key::Delete:
      editor_.deleteForward();
      return true;
    default:
      return false;
  }
}

// Returns the cursor's column in the buffer. The layout keeps a cell free for it: at width 10,
// with the cursor after 12 one-cell characters, the view starts at the third, and the cursor lands
// on x + 9, the last cell.
int InputField::drawField(CellBuffer& buffer, int x, int y, int width, const term::Style& style,
                          const Rect& clip) {
  editor_.layout(width);
  Rect field = Rect{x, y, width, 1}.intersect(clip);
  // Filling the whole field first wipes what a longer text left behind.
  buffer.fill(field, style);
  int column = 0;
  editor_.forEachVisible(width, [&](std::string_view bytes, int cells) {
    buffer.put(x + column, y, bytes, cells, style, field);
    column += cells;
  });
  return x + editor_.cursorColumn();
}

// Cleans the text before it reaches the editor: invalid bytes become U+FFFD, tabs become spaces
// and unprintable characters are dropped. It goes in with one call, so the editor segments it as a
// whole.
void InputField::paste(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const base::Utf8Step step = base::decodeUtf8(text, pos);
    char32_t cp = step.valid() ? step.cp : U'\uFFFD';
    // Moving on by at least one byte keeps the loop from standing still.
    pos += step.length > 0 ? step.length : 1;
    if (cp == '\t') cp = ' ';
    if (isPrintable(cp)) base::appendUtf8(clean, cp);
  }
  editor_.insertText(clean);
}

void InputField::clickAt(int width, int column) {
  // Laid out first, so that the click is read against the view the user sees even when no
  // draw has come since the last change.
  editor_.layout(width);
  // A column past the text gives the end index, so the cursor goes after the last character.
  editor_.moveTo(editor_.indexAtColumn(width, column));
}

}  // namespace ui

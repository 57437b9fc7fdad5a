#pragma once
// A form: labelled input fields one above the other with a blank row between them, then a row
// of buttons, inside a frame with a one-cell margin. Focus moves through the fields and then
// the buttons; the focused field takes the editing keys and pasted text.
//
// Where each element sits follows from the area and the focus alone (layout()), so drawing and
// mouse clicks read the same places; a click is read against the area the form was told
// (setArea()), so it needs no earlier draw.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input_field.h"
#include "ui/widget.h"

namespace ui {

class Form : public Widget {
 public:
  Form();

  /// Appends a text field after the existing ones and returns it (it lives as long as the
  /// form). Fields come before the buttons in the focus order whenever they are added.
  InputField& addInputField(std::string label, std::string_view text, int fieldWidth);
  /// Appends a field that shows `mask` for every code point of its text.
  InputField& addPasswordField(std::string label, std::string_view text, int fieldWidth,
                               char32_t mask);
  /// Appends a button after the existing ones.
  Button& addButton(std::string label, std::function<void()> selected);

  size_t itemCount() const { return items_.size(); }
  InputField& item(size_t index) { return *items_.at(index); }
  const InputField& item(size_t index) const { return *items_.at(index); }
  size_t buttonCount() const { return buttons_.size(); }
  Button& button(size_t index) { return *buttons_.at(index); }

  Frame& frame() { return frame_; }

  /// The focused element's position in the focus order: the fields, then the buttons.
  size_t focus() const { return focus_; }
  /// Focuses the element at `index` of the focus order; an index past the end changes nothing.
  void setFocus(size_t index);
  void setFocus(const InputField& field);
  void setFocus(const Button& button);
  /// The focused field, or null while a button has focus.
  InputField* focusedField() const;
  /// The focused button, or null while a field has focus.
  Button* focusedButton() const;

  Form& setLabelColor(term::Color c) {
    labelColor_ = c;
    return *this;
  }
  Form& setFieldBackgroundColor(term::Color c) {
    fieldBackground_ = c;
    return *this;
  }
  Form& setFieldTextColor(term::Color c) {
    fieldText_ = c;
    return *this;
  }
  Form& setButtonBackgroundColor(term::Color c) {
    buttonBackground_ = c;
    return *this;
  }
  Form& setButtonTextColor(term::Color c) {
    buttonText_ = c;
    return *this;
  }

  void setDisplay(const Display& display) override;
  void setArea(const Rect& area) override { area_ = area; }
  void draw(CellBuffer& buffer, const Rect& area) override;
  bool handleKey(const term::KeyEvent& key) override;
  /// Pasted text goes into the focused field as typed text would, without its control
  /// characters (see InputField::paste); onto a button it does nothing.
  bool handlePaste(std::string_view text) override;
  bool handleMouse(MouseAction action, int x, int y) override;

  /// Where one element of the focus order sits in a layout.
  struct Place {
    bool shown = false;
    int y = 0;
    int fieldX = 0;      // fields: the first column of the field (after the label)
    int fieldWidth = 0;  // fields: the cells shown, 0 when there is no room
    Rect visible;        // buttons: the visible part of the block
  };
  /// The places of the elements, in focus order, when the form fills `area`.
  struct Layout {
    Rect content;  // inside the frame and the margin
    int labelWidth = 0;
    std::vector<Place> places;
  };
  Layout layout(const Rect& area) const;

 private:
  // One element of the focus order: a field or a button.
  struct Element {
    InputField* field = nullptr;
    Button* button = nullptr;
  };

  void moveFocus(int step);
  // The looks of fields, labels and buttons for the display.
  term::Style labelStyle() const;
  term::Style fieldStyle(bool focused) const;
  term::Style buttonStyle(bool focused) const;

  Frame frame_;
  std::vector<std::unique_ptr<InputField>> items_;
  std::vector<std::unique_ptr<Button>> buttons_;
  std::vector<Element> order_;  // the fields, then the buttons
  size_t focus_ = 0;
  term::Color labelColor_ = 11;
  term::Color fieldBackground_ = 12;
  term::Color fieldText_ = 15;
  term::Color buttonBackground_ = 12;
  term::Color buttonText_ = 15;
  Display display_;
  Rect area_;  // the area the form fills: mouse positions are read against it
};

}  // namespace ui

#pragma once
// A form: labelled input fields one above the other with a blank row between them, then a row
// of buttons, inside a frame with a one-cell margin. Focus moves through the fields and then
// the buttons; the focused field takes the editing keys.

#include <functional>
#include <memory>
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

  /// Appends a text field and returns it (it lives as long as the form).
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

  /// The focused element: items first (0..itemCount-1), then the buttons.
  size_t focus() const { return focus_; }
  void setFocus(size_t index);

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

  void draw(CellBuffer& buffer, const Rect& area) override;
  bool handleKey(const term::KeyEvent& key) override;
  bool handleMouse(MouseAction action, int x, int y) override;

 private:
  // Where the last draw put each element, for mouse clicks.
  struct ItemPlace {
    bool shown = false;
    int y = 0;
    int fieldX = 0;
    int fieldWidth = 0;
  };

  size_t elementCount() const { return items_.size() + buttons_.size(); }
  void moveFocus(int step);

  Frame frame_;
  std::vector<std::unique_ptr<InputField>> items_;
  std::vector<std::unique_ptr<Button>> buttons_;
  size_t focus_ = 0;
  term::Color labelColor_ = 11;
  term::Color fieldBackground_ = 12;
  term::Color fieldText_ = 15;
  term::Color buttonBackground_ = 12;
  term::Color buttonText_ = 15;

  Rect content_;
  std::vector<ItemPlace> itemPlaces_;
  std::vector<Rect> buttonPlaces_;  // the visible part of each button; empty when not shown
};

}  // namespace ui

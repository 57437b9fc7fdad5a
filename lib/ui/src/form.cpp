#include "ui/form.h"

#include <algorithm>

#include "base/utf8.h"
#include "ui/text.h"

namespace ui {

Form::Form() { frame_.setBorder(false); }

InputField& Form::addInputField(std::string label, std::string_view text, int fieldWidth) {
  items_.push_back(std::make_unique<InputField>(std::move(label), text, fieldWidth));
  order_.insert(order_.begin() + static_cast<long>(items_.size() - 1),
                Element{items_.back().get(), nullptr});
  return *items_.back();
}

InputField& Form::addPasswordField(std::string label, std::string_view text, int fieldWidth,
                                   char32_t mask) {
  std::string maskText;
  base::appendUtf8(maskText, mask);
  items_.push_back(
      std::make_unique<InputField>(std::move(label), text, fieldWidth, std::move(maskText)));
  order_.insert(order_.begin() + static_cast<long>(items_.size() - 1),
                Element{items_.back().get(), nullptr});
  return *items_.back();
}

Button& Form::addButton(std::string label, std::function<void()> selected) {
  buttons_.push_back(std::make_unique<Button>(std::move(label), std::move(selected)));
  order_.push_back(Element{nullptr, buttons_.back().get()});
  return *buttons_.back();
}

void Form::setFocus(size_t index) {
  if (index < order_.size()) focus_ = index;
}

void Form::setFocus(const InputField& field) {
  for (size_t i = 0; i < order_.size(); ++i) {
    if (order_[i].field == &field) focus_ = i;
  }
}

void Form::setFocus(const Button& button) {
  for (size_t i = 0; i < order_.size(); ++i) {
    if (order_[i].button == &button) focus_ = i;
  }
}

InputField* Form::focusedField() const {
  return focus_ < order_.size() ? order_[focus_].field : nullptr;
}

Button* Form::focusedButton() const {
  return focus_ < order_.size() ? order_[focus_].button : nullptr;
}

void Form::moveFocus(int step) {
  size_t n = order_.size();
  if (n == 0) return;
  long count = static_cast<long>(n);
  focus_ = static_cast<size_t>((static_cast<long>(focus_) + step % count + count) % count);
}

void Form::setDisplay(const Display& display) {
  display_ = display;
  frame_.setAsciiOnly(display.asciiOnly);
}

// On a terminal without colours the fields are underlined (reverse where it cannot underline)
// and whatever has focus is in reverse (bold where it has no reverse), as dialog and whiptail
// mark them; the cursor alone would not do, since terminals such as the vt220 hide it on the
// buttons.
namespace {

uint8_t focusMark(const Display& d) {
  if (d.reverse) return term::kAttrReverse;
  return d.bold ? term::kAttrBold : term::kAttrNone;
}

uint8_t fieldMark(const Display& d) {
  if (d.underline) return term::kAttrUnderline;
  return d.reverse ? term::kAttrReverse : term::kAttrNone;
}

}  // namespace

term::Style Form::labelStyle() const {
  if (display_.colors == 0) return term::Style{};
  return term::Style{labelColor_, frame_.backgroundColor(), term::kAttrNone};
}

term::Style Form::fieldStyle(bool focused) const {
  if (display_.colors != 0) return term::Style{fieldText_, fieldBackground_, term::kAttrNone};
  uint8_t attrs = fieldMark(display_);
  if (focused) {
    uint8_t mark = focusMark(display_);
    // A field already in reverse is told from the others by bold.
    if (mark == attrs && display_.bold) mark = term::kAttrBold;
    attrs |= mark;
  }
  return term::Style{term::kDefaultColor, term::kDefaultColor, attrs};
}

term::Style Form::buttonStyle(bool focused) const {
  if (display_.colors == 0) {
    uint8_t attrs = focused ? focusMark(display_) : uint8_t{term::kAttrNone};
    return term::Style{term::kDefaultColor, term::kDefaultColor, attrs};
  }
  return focused ? term::Style{buttonBackground_, buttonText_, term::kAttrNone}
                 : term::Style{buttonText_, buttonBackground_, term::kAttrNone};
}

Form::Layout Form::layout(const Rect& area) const {
  Layout l;
  l.content = frame_.inner(area).inset(1);
  l.places.assign(order_.size(), Place{});
  if (l.content.empty()) return l;
  for (const auto& item : items_) l.labelWidth = std::max(l.labelWidth, textWidth(item->label()));
  if (l.labelWidth > 0) ++l.labelWidth;

  // Rows relative to the top of the content: field i on row 2i, the buttons after the last
  // field. A terminal too short for them all moves the rows up until the focused element is
  // on the last row of the content.
  const Rect& c = l.content;
  int buttonRow = static_cast<int>(items_.size()) * 2;
  int focusRow = focusedField() != nullptr ? static_cast<int>(focus_) * 2 : buttonRow;
  int shift = std::max(0, c.y + focusRow - (c.bottom() - 1));
  int buttonY = c.y + buttonRow - shift;
  int buttonX = c.x;
  for (size_t i = 0; i < order_.size(); ++i) {
    Place& place = l.places[i];
    if (const InputField* field = order_[i].field) {
      int y = c.y + static_cast<int>(i) * 2 - shift;
      if (y < c.y || y >= c.bottom()) continue;
      place.shown = true;
      place.y = y;
      place.fieldX = c.x + l.labelWidth;
      place.fieldWidth = std::max(0, std::min(field->fieldWidth(), c.right() - place.fieldX));
      continue;
    }
    // Buttons stand in a row, each a block four cells wider than its label, one cell apart;
    // one that would start at or past the right edge is not shown.
    if (buttonY < c.y || buttonY >= c.bottom() || buttonX >= c.right()) continue;
    int width = textWidth(order_[i].button->label()) + 4;
    place.shown = true;
    place.y = buttonY;
    place.visible = Rect{buttonX, buttonY, width, 1}.intersect(c);
    buttonX += width + 1;
  }
  return l;
}

void Form::draw(CellBuffer& buffer, const Rect& area) {
  // The form's content always has focus while it runs, so its frame shows the focused border.
  frame_.draw(buffer, area, true);
  buffer.setCursor(std::nullopt);
  Layout l = layout(area);
  if (l.content.empty()) return;
  term::Style label = labelStyle();
  for (size_t i = 0; i < order_.size(); ++i) {
    const Place& place = l.places[i];
    if (!place.shown) continue;
    bool focused = i == focus_;
    if (InputField* field = order_[i].field) {
      Rect labelClip = Rect{l.content.x, place.y, l.labelWidth, 1}.intersect(l.content);
      buffer.fill(labelClip, label);
      buffer.print(l.content.x, place.y, field->label(), label, labelClip);
      if (place.fieldWidth == 0) continue;
      int cursorX = field->drawField(buffer, place.fieldX, place.y, place.fieldWidth,
                                     fieldStyle(focused), l.content);
      if (focused) buffer.setCursor(Point{cursorX, place.y});
      continue;
    }
    const Button& button = *order_[i].button;
    term::Style style = buttonStyle(focused);
    int labelCells = textWidth(button.label());
    int width = labelCells + 4;
    int labelX = place.visible.x + (width - labelCells) / 2;
    buffer.fill(place.visible, style);
    buffer.print(labelX, place.y, button.label(), style, place.visible);
    // A terminal that cannot hide the cursor shows it on the focused button's label, as
    // dialog does, rather than wherever the last change left it.
    if (focused && !display_.hideCursor) {
      buffer.setCursor(Point{std::min(labelX, place.visible.right() - 1), place.y});
    }
  }
}

bool Form::handleKey(const term::KeyEvent& key) {
  using term::Key;
  if (order_.empty()) return false;
  const Element& focused = order_[focus_];
  switch (key.key) {
    case Key::Tab:
      moveFocus(1);
      return true;
    case Key::Backtab:
      moveFocus(-1);
      return true;
    case Key::Escape:
      setFocus(0);
      return true;
    case Key::Up:
    case Key::Down:
      return true;
    case Key::Enter:
      if (focused.button != nullptr) {
        focused.button->press();
      } else {
        moveFocus(1);
      }
      return true;
    default:
      break;
  }
  if (focused.field == nullptr) return false;
  return focused.field->handleKey(key);
}

bool Form::handlePaste(std::string_view text) {
  InputField* field = focusedField();
  if (field == nullptr) return false;
  field->paste(text);
  return true;
}

bool Form::handleMouse(MouseAction action, int x, int y) {
  // A double click means nothing here; the click before it has done its work.
  if (action != MouseAction::Click) return false;
  // The places the user saw: laid out with the focus as it is before this click.
  Layout l = layout(area_);
  for (size_t i = 0; i < order_.size(); ++i) {
    const Place& place = l.places[i];
    if (!place.shown) continue;
    if (InputField* field = order_[i].field) {
      if (y != place.y || x < l.content.x || x >= l.content.right()) continue;
      setFocus(i);
      if (x >= place.fieldX) {
        if (x < place.fieldX + place.fieldWidth) {
          field->clickAt(place.fieldWidth, x - place.fieldX);
        } else {
          field->editor().moveEnd();
        }
      }
      return true;
    }
    if (!place.visible.contains(x, y)) continue;
    setFocus(i);
    order_[i].button->press();
    return true;
  }
  // Anywhere else the focus stays where it was.
  return false;
}

}  // namespace ui

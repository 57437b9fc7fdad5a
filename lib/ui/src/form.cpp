#include "ui/form.h"

#include <algorithm>

#include "base/utf8.h"
#include "ui/text.h"

namespace ui {

Form::Form() { frame_.setBorder(false); }

InputField& Form::addInputField(std::string label, std::string_view text, int fieldWidth) {
  items_.push_back(std::make_unique<InputField>(std::move(label), text, fieldWidth));
  return *items_.back();
}

InputField& Form::addPasswordField(std::string label, std::string_view text, int fieldWidth,
                                   char32_t mask) {
  std::string maskText;
  base::appendUtf8(maskText, mask);
  items_.push_back(
      std::make_unique<InputField>(std::move(label), text, fieldWidth, std::move(maskText)));
  return *items_.back();
}

Button& Form::addButton(std::string label, std::function<void()> selected) {
  buttons_.push_back(std::make_unique<Button>(std::move(label), std::move(selected)));
  return *buttons_.back();
}

void Form::setFocus(size_t index) {
  if (index < elementCount()) focus_ = index;
}

void Form::moveFocus(int step) {
  size_t n = elementCount();
  if (n == 0) return;
  long count = static_cast<long>(n);
  focus_ = static_cast<size_t>((static_cast<long>(focus_) + step % count + count) % count);
}

void Form::draw(CellBuffer& buffer, const Rect& area) {
  // The form's content always has focus while it runs, so its frame shows the focused border.
  Rect inner = frame_.draw(buffer, area, true);
  content_ = inner.inset(1);
  itemPlaces_.assign(items_.size(), ItemPlace{});
  buttonPlaces_.assign(buttons_.size(), Rect{});
  buffer.setCursor(std::nullopt);
  if (content_.empty()) return;

  int labelWidth = 0;
  for (const auto& item : items_) labelWidth = std::max(labelWidth, textWidth(item->label()));
  if (labelWidth > 0) ++labelWidth;

  // Rows relative to the top of the content: item i on row 2i, the buttons after the last
  // item. A terminal too short for them all moves the rows up until the focused element is on
  // the last row of the content.
  int buttonRow = static_cast<int>(items_.size()) * 2;
  int focusRow = focus_ < items_.size() ? static_cast<int>(focus_) * 2 : buttonRow;
  int shift = std::max(0, content_.y + focusRow - (content_.bottom() - 1));

  term::Color background = frame_.backgroundColor();
  term::Style labelStyle{labelColor_, background, term::kAttrNone};
  term::Style fieldStyle{fieldText_, fieldBackground_, term::kAttrNone};
  for (size_t i = 0; i < items_.size(); ++i) {
    int y = content_.y + static_cast<int>(i) * 2 - shift;
    if (y < content_.y || y >= content_.bottom()) continue;
    InputField& item = *items_[i];
    Rect labelClip = Rect{content_.x, y, labelWidth, 1}.intersect(content_);
    buffer.fill(labelClip, labelStyle);
    buffer.print(content_.x, y, item.label(), labelStyle, labelClip);
    ItemPlace& place = itemPlaces_[i];
    place.shown = true;
    place.y = y;
    place.fieldX = content_.x + labelWidth;
    place.fieldWidth = std::max(0, std::min(item.fieldWidth(), content_.right() - place.fieldX));
    if (place.fieldWidth == 0) continue;
    int cursorX = item.drawField(buffer, place.fieldX, y, place.fieldWidth, fieldStyle, content_);
    if (i == focus_) buffer.setCursor(Point{cursorX, y});
  }

  int y = content_.y + buttonRow - shift;
  if (y < content_.y || y >= content_.bottom()) return;
  int x = content_.x;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Button& button = *buttons_[i];
    int labelCells = textWidth(button.label());
    int width = labelCells + 4;
    if (x >= content_.right()) break;
    bool focused = focus_ == items_.size() + i;
    term::Style style = focused ? term::Style{buttonBackground_, buttonText_, term::kAttrNone}
                                : term::Style{buttonText_, buttonBackground_, term::kAttrNone};
    Rect visible = Rect{x, y, width, 1}.intersect(content_);
    buffer.fill(visible, style);
    buffer.print(x + (width - labelCells) / 2, y, button.label(), style, visible);
    buttonPlaces_[i] = visible;
    x += width + 1;
  }
}

bool Form::handleKey(const term::KeyEvent& key) {
  using term::Key;
  bool onButton = focus_ >= items_.size();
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
      if (onButton) {
        buttons_[focus_ - items_.size()]->press();
      } else {
        moveFocus(1);
      }
      return true;
    default:
      break;
  }
  if (onButton) return false;
  return items_[focus_]->handleKey(key);
}

bool Form::handleMouse(MouseAction action, int x, int y) {
  // A double click means nothing here; the click before it has done its work.
  if (action != MouseAction::Click) return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    const ItemPlace& place = itemPlaces_[i];
    if (!place.shown || y != place.y || x < content_.x || x >= content_.right()) continue;
    setFocus(i);
    if (x >= place.fieldX) {
      if (x < place.fieldX + place.fieldWidth) {
        items_[i]->clickAt(place.fieldWidth, x - place.fieldX);
      } else {
        items_[i]->editor().moveEnd();
      }
    }
    return true;
  }
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (!buttonPlaces_[i].contains(x, y)) continue;
    setFocus(items_.size() + i);
    buttons_[i]->press();
    return true;
  }
  // Anywhere else the focus stays where it was.
  return false;
}

}  // namespace ui

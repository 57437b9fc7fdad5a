/*
 * Runs a button's callback when pressed; an empty one is skipped.
 */
#include "ui/button.h"

namespace ui {

void Button::press() const {
  if (selected_) selected_();
}

}  // namespace ui

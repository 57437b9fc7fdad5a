#pragma once
// A button on a form: a label and what pressing it does.

#include <functional>
#include <string>

namespace ui {

class Button {
 public:
  Button(std::string label, std::function<void()> selected)
      : label_(std::move(label)), selected_(std::move(selected)) {}

  const std::string& label() const { return label_; }
  /// Runs the handler, if there is one.
  void press() const;

 private:
  std::string label_;
  std::function<void()> selected_;
};

}  // namespace ui

#include "ui/application.h"

#include "ui/cell_buffer.h"
#include "ui/screen.h"

namespace ui {
void Application::run(Backend& backend) {
  {
    std::lock_guard lock(mutex_);
    stopped_ = false;
    backend_ = &backend;
  }
  pressed_.reset();
  lastClick_.reset();
  Screen screen(backend.description(), backend.asciiOnly());
  if (root_ != nullptr) root_->setDisplay(displayFor(backend.description(), backend.asciiOnly()));
  // The root learns its area when the run starts and at every resize, before any event that
  // follows; the frames are drawn at that same area, so a click is read against the layout the
  // next frame shows, never against an older draw.
  Rect area;
  auto takeSize = [&] {
    term::Size size = backend.size();
    area = Rect{0, 0, size.width, size.height};
    if (root_ != nullptr) root_->setArea(area);
  };
  CellBuffer buffer;
  auto draw = [&] {
    if (area.w != buffer.width() || area.h != buffer.height()) {
      buffer.resize(area.w, area.h);
    } else {
      buffer.clear();
    }
    if (root_ != nullptr) root_->draw(buffer, buffer.bounds());
    std::string bytes = screen.render(buffer);
    if (!bytes.empty()) backend.write(bytes);
  };
  takeSize();
  draw();
  while (!stopped()) {
    for (const term::Event& event : backend.waitEvents()) {
      if (std::holds_alternative<term::ResizeEvent>(event)) {
        screen.invalidate();
        takeSize();
      }
      handle(event);
      if (stopped()) break;
    }
    if (stopped()) break;
    draw();
  }
  std::lock_guard lock(mutex_);
  backend_ = nullptr;
}

Display Application::displayFor(const term::Description& description, bool asciiOnly) {
  Display d;
  d.colors = description.colors;
  d.bold = description.canBold();
  d.underline = description.canUnderline();
  d.reverse = description.canReverse();
  d.hideCursor = description.has(term::Cap::CursorInvisible);
  d.asciiOnly = asciiOnly;
  return d;
}

void Application::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (backend_ != nullptr) backend_->wake();
}

bool Application::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void Application::handle(const term::Event& event) {
  if (const auto* key = std::get_if<term::KeyEvent>(&event)) {
    // Ctrl-C closes the application whatever has focus, before the root sees it.
    if (key->key == term::Key::Char && key->ctrl && key->ch == 'c') {
      stop();
      return;
    }
    if (root_ != nullptr) root_->handleKey(*key);
  } else if (const auto* mouse = std::get_if<term::MouseEvent>(&event)) {
    if (mouse_) handleMouse(*mouse);
  } else if (const auto* paste = std::get_if<term::PasteEvent>(&event)) {
    if (root_ != nullptr) root_->handlePaste(paste->text);
  } else if (std::holds_alternative<term::HangupEvent>(event)) {
    stop();
  }
  // A resize needs nothing but the redraw that follows every batch of events.
}

void Application::handleMouse(const term::MouseEvent& mouse) {
  if (mouse.press && !mouse.motion && mouse.button == term::MouseButton::Left) {
    pressed_ = mouse;
    return;
  }
  if (mouse.motion) {
    // Moving with the button down makes a drag, not a click.
    if (pressed_ && (mouse.x != pressed_->x || mouse.y != pressed_->y)) pressed_.reset();
    return;
  }
  if (mouse.press || !pressed_) return;
  bool same = mouse.x == pressed_->x && mouse.y == pressed_->y;
  pressed_.reset();
  if (!same) return;
  Clock::time_point now = clock_ ? clock_() : Clock::now();
  MouseAction action = MouseAction::Click;
  if (lastClick_ && now - *lastClick_ <= kDoubleClick) {
    action = MouseAction::DoubleClick;
    lastClick_.reset();  // a third click starts afresh
  } else {
    lastClick_ = now;
  }
  if (root_ != nullptr) root_->handleMouse(action, mouse.x, mouse.y);
}

}  // namespace ui

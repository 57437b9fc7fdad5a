#pragma once
// The application: takes over the terminal, draws the root widget over the whole screen and
// hands it the keys and mouse clicks until stop() is called.
//
// The loop runs on the thread that called run(): it blocks in the terminal's event wait (so an
// idle form costs no CPU), handles the events that arrived, and draws one frame with one write.
// stop() may be called from a handler on that thread or from any other thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "term/description.h"
#include "term/event.h"
#include "ui/widget.h"

namespace ui {

/// What the loop needs of a terminal. The real one is term::Terminal; tests give their own.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const term::Description& description() const = 0;
  /// The size in cells (the terminal clamps it to term::kMaxWidth x term::kMaxHeight).
  virtual term::Size size() const = 0;
  /// Whether only ASCII may reach the terminal (a US-ASCII locale).
  virtual bool asciiOnly() const { return false; }
  /// Writes one frame.
  virtual bool write(std::string_view bytes) = 0;
  /// Blocks until events arrive; may return none after wake().
  virtual std::vector<term::Event> waitEvents() = 0;
  /// Makes waitEvents return; callable from any thread.
  virtual void wake() = 0;
};

class Application {
 public:
  using Clock = std::chrono::steady_clock;

  /// The widget drawn over the whole terminal and given the input.
  void setRoot(Widget& root) { root_ = &root; }
  /// Turns mouse reporting on for the next run.
  void enableMouse(bool on) { mouse_ = on; }
  bool mouseEnabled() const { return mouse_; }

  /// Takes over the controlling terminal, runs the loop until stop(), and gives the terminal
  /// back. The error is the one of opening or starting the terminal; once the first frame is
  /// drawn the run always ends without one.
  base::Result<void> run();
  /// The loop alone, on any backend (the terminal already taken over). Every ResizeEvent,
  /// with a new size or the same one (after a resume), redraws the whole screen.
  void run(Backend& backend);

  /// What the root is told of a terminal with `description` in a locale that is (or is not)
  /// US-ASCII.
  static Display displayFor(const term::Description& description, bool asciiOnly);

  /// Ends the loop after the event being handled. Safe from a handler and from other threads.
  void stop();

  /// Replaces the clock used to tell double clicks (for tests).
  void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

  /// Two clicks at most this far apart make a double click.
  static constexpr std::chrono::milliseconds kDoubleClick{500};

 private:
  bool stopped();
  void handle(const term::Event& event);
  void handleMouse(const term::MouseEvent& mouse);

  Widget* root_ = nullptr;
  bool mouse_ = false;

  std::mutex mutex_;  // guards stopped_ and backend_
  bool stopped_ = false;
  Backend* backend_ = nullptr;

  std::function<Clock::time_point()> clock_;
  std::optional<term::MouseEvent> pressed_;  // a left press that may become a click
  std::optional<Clock::time_point> lastClick_;
};

}  // namespace ui

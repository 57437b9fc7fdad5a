#pragma once
// The controlling terminal: opened on /dev/tty whatever the standard streams are, taken over for
// a full-screen run and always given back, on every way out of the process.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "term/description.h"
#include "term/event.h"
#include "term/locale.h"

namespace term {

/// One terminal can be taken over at a time per process. waitEvents, write and restore are
/// meant for one thread at a time; wake() may come from anywhere.
class Terminal {
 public:
  /// Checks TERM and the locale and opens /dev/tty; changes nothing on the terminal yet.
  /// The error texts are the ones a user sees after "panic: ".
  static base::Result<std::unique_ptr<Terminal>> open();

  ~Terminal();  // gives the terminal back if it is still taken
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// Raw mode without echo and signal keys, alternate screen, cursor hidden, screen cleared,
  /// mouse reporting and bracketed paste on. Started in the background, it first waits until
  /// its process group is the terminal's foreground group, so it never draws over the shell.
  /// Every step pushes its undo; restore() runs them, also from the handler of every signal
  /// whose default action ends the process (which then dies by the same signal). SIGTSTP gives
  /// the terminal back and stops, unless a SIGCONT came meanwhile (the shell saw the job stopped
  /// and continued it first). After SIGCONT waitEvents takes it again in the foreground and
  /// gives a ResizeEvent; in the background (`bg`) it first stops the process again, as a job
  /// started in the background, and nothing is drawn or read until then. Giving back and taking
  /// again wait at most about a second for a terminal that nobody reads.
  base::Result<void> start(bool mouse);
  /// Gives the terminal back: cursor shown, attributes reset, screen cleared, alternate screen
  /// left, keypad and mouse off, previous modes restored; what a terminal nobody reads has not
  /// taken within about a second is dropped. Safe to call twice.
  void restore();

  const Description& description() const;
  /// The size in cells, clamped to kMaxWidth x kMaxHeight; 80 x 24 where the tty tells none.
  Size size() const;
  /// Whether the locale is US-ASCII (see term::asciiOnly); the Output must then be made so.
  bool asciiOnly() const;

  /// Writes a whole frame in one write() (retried on EINTR and short writes).
  bool write(std::string_view bytes);

  /// Blocks until something happens and returns the events: keys, mouse, a resize, a hang-up.
  /// No timer runs but the short one that resolves a lone Escape. Returns an empty list when
  /// woken by wake().
  std::vector<Event> waitEvents();
  /// Wakes waitEvents from any thread or a signal handler.
  void wake();

  /// How long a lone Escape waits for the rest of a sequence.
  static constexpr int kEscapeTimeoutMs = 40;

 private:
  struct Impl;
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace term

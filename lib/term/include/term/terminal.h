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

namespace term {

struct Size {
  int width = 0;
  int height = 0;
};

/// The locale that decides the character set: the first non-empty of LC_ALL, LC_CTYPE, LANG.
std::string localeFromEnvironment();
/// Whether the character set of `locale` is one we can draw in: UTF-8 or US-ASCII. "C" and
/// "POSIX" are US-ASCII; the set is what follows the first "." once any "@modifier" is gone;
/// a locale without "." is UTF-8.
bool charsetSupported(std::string_view locale);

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
  /// mouse reporting on. Every step pushes its undo; restore() runs them, also from the
  /// handlers of SIGTERM, SIGHUP, SIGINT and SIGQUIT (which then die by the same signal).
  base::Result<void> start(bool mouse);
  /// Gives the terminal back: cursor shown, attributes reset, screen cleared, alternate screen
  /// left, keypad and mouse off, previous modes restored. Safe to call twice.
  void restore();

  const Description& description() const;
  Size size() const;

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

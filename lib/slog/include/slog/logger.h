#pragma once
// A structured logger: entries at a level with key/value fields, filtered by a threshold and
// written as one line each to a file descriptor or, for tests, to a string.

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "slog/entry.h"

namespace slog {

/// Whole seconds since this process started, measured from the kernel's record of the
/// process start, so time spent before the first log call counts too.
long long secondsSinceStart();

/// How a logger reserves room at the end of a regular file before it writes a line there; the
/// signature and errno of fallocate(2), which is the default (nullptr puts it back). Tests put
/// in one that fails with EOPNOTSUPP, as file systems without fallocate do.
using ReserveFunction = int (*)(int fd, int mode, off_t offset, off_t length);
void setReserveFunction(ReserveFunction reserve);

/// A logger. Starts on standard error with threshold info, the exit action std::exit, the
/// system clock and the process's running time. Thread-safe: one lock covers formatting and
/// writing each line, and every line reaches the output in one write. A line is written whole
/// or lost whole, and a written line is never taken back. On a regular file the writers of all
/// processes take turns under an exclusive lock on the file, which only a writer can hold, so
/// that each reserves room for its line first; a reader's lock in the way is not waited for.
/// On a pipe or FIFO a line waits at most two seconds for room, so a reader that stops reading
/// holds up no writer for good.
class Logger {
 public:
  using ExitAction = std::function<void(int status)>;
  using TimeSource = std::function<Clock::time_point()>;
  using ElapsedSource = std::function<long long()>;

  Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  /// Entries less severe than `threshold` are dropped.
  void setLevel(Level threshold);
  Level level() const;

  /// Writes to `fd`, which the caller keeps open for as long as it is the output. `name`
  /// identifies it in write errors ("write <name>: <reason>").
  void setOutput(int fd, std::string name);
  /// Appends lines to `*buffer`; such an output is never a terminal.
  void setOutput(std::string* buffer);

  /// What fatal() runs after its entry; default std::exit.
  void setExitAction(ExitAction action);
  /// Where entries take their time from; default the system clock.
  void setTimeSource(TimeSource source);
  /// Seconds since the program started, for the terminal form; default secondsSinceStart().
  void setElapsedSource(ElapsedSource source);

  /// Logs `message` at `level` with no fields.
  void log(Level level, std::string_view message);
  /// Logs `message` at `level` with `fields` attached.
  void log(Level level, std::string_view message, const Fields& fields);
  /// Logs `message` at fatal level, then runs the exit action with status 1.
  void fatal(std::string_view message);

 private:
  void write(Level level, std::string_view message, const Fields* fields);
  bool outputIsTerminal();

  mutable std::mutex mutex_;
  Level threshold_ = Level::Info;
  int fd_;
  std::string fdName_;
  std::string* buffer_ = nullptr;
  // The line form is settled at the first line written to an output and kept for it; a new
  // output is looked at afresh, so a file never receives colours meant for a terminal.
  enum class Form { Unknown, Plain, Terminal } form_ = Form::Unknown;
  ExitAction exit_;
  TimeSource now_;
  ElapsedSource elapsed_;
};

}  // namespace slog

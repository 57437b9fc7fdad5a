#include "slog/logger.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "base/io.h"
#include "base/result.h"
#include "slog/format.h"

namespace slog {

Logger::Logger()
    : fd_(STDERR_FILENO),
      fdName_("/dev/stderr"),
      exit_([](int status) { std::exit(status); }),
      now_([] { return Clock::now(); }),
      elapsed_(secondsSinceStart) {}

void Logger::setLevel(Level threshold) {
  std::lock_guard lock(mutex_);
  threshold_ = threshold;
}

Level Logger::level() const {
  std::lock_guard lock(mutex_);
  return threshold_;
}

void Logger::setOutput(int fd, std::string name) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
  fdName_ = std::move(name);
  buffer_ = nullptr;
  form_ = Form::Unknown;
}

void Logger::setOutput(std::string* buffer) {
  std::lock_guard lock(mutex_);
  buffer_ = buffer;
  form_ = Form::Unknown;
}

void Logger::setExitAction(ExitAction action) {
  std::lock_guard lock(mutex_);
  exit_ = std::move(action);
}

void Logger::setTimeSource(TimeSource source) {
  std::lock_guard lock(mutex_);
  now_ = std::move(source);
}

void Logger::setElapsedSource(ElapsedSource source) {
  std::lock_guard lock(mutex_);
  elapsed_ = std::move(source);
}

void Logger::log(Level level, std::string_view message) { write(level, message, nullptr); }

void Logger::log(Level level, std::string_view message, const Fields& fields) {
  write(level, message, &fields);
}

void Logger::fatal(std::string_view message) {
  write(Level::Fatal, message, nullptr);
  ExitAction action;
  {
    std::lock_guard lock(mutex_);
    action = exit_;
  }
  action(1);
}

bool Logger::outputIsTerminal() {
  if (buffer_ != nullptr) return false;
  struct termios attributes {};
  return ::tcgetattr(fd_, &attributes) == 0;
}

void Logger::write(Level level, std::string_view message, const Fields* fields) {
  std::lock_guard lock(mutex_);
  if (level > threshold_) return;
  Entry entry{now_(), level, std::string(message), fields != nullptr ? *fields : Fields{}};
  if (form_ == Form::Unknown) form_ = outputIsTerminal() ? Form::Terminal : Form::Plain;
  const std::string line =
      form_ == Form::Terminal ? formatTerminal(entry, elapsed_()) : formatPlain(entry);

  if (buffer_ != nullptr) {
    buffer_->append(line);
    return;
  }
  // FUZZ FINDING (open, tests/e2e/fault_test.py test_log_line_on_a_full_disk_is_lost_whole): on a
  // nearly full disk the first write is short, the rest fails with ENOSPC, and the start of the
  // line stays in the file without its "\n", so the next entry is glued to it. Taking the
  // fragment back (ftruncate to where it began, when it is still the end of a regular file)
  // would keep the file whole lines only.
  // One write carries the whole line, so lines from concurrent writers on an O_APPEND file
  // never interleave; only a short write (a nearly full disk) makes it go on with the rest.
  if (!base::writeAll(fd_, line)) {
    const std::string report =
        "Failed to write to log, " + base::sysError("write", fdName_, errno).message + "\n";
    (void)base::writeAll(STDERR_FILENO, report);
  }
}

}  // namespace slog

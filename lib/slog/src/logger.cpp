#include "slog/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "base/io.h"
#include "base/result.h"
#include "slog/format.h"

namespace slog {

namespace {

// Reserves room for `length` more bytes at the end of a regular file; false (errno set) when
// the file system has none. Files that cannot reserve, and other descriptors, just write.
bool reserve(int fd, size_t length) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const int rc = base::retryOnEintr(
      [&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(length)); });
  return rc == 0 || errno != ENOSPC;
}

}  // namespace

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
  // One write carries the whole line, so lines from concurrent writers on an O_APPEND file
  // never interleave. A line that the disk has no room for must be lost whole, not leave its
  // start glued to the next entry: a regular file gets the line's blocks reserved first, and
  // only a line that got them is written.
  if (!reserve(fd_, line.size()) || !base::writeAll(fd_, line)) {
    const std::string report =
        "Failed to write to log, " + base::sysError("write", fdName_, errno).message + "\n";
    (void)base::writeAll(STDERR_FILENO, report);
  }
}

}  // namespace slog

#include "slog/logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/io.h"
#include "base/result.h"
#include "slog/format.h"

namespace slog {

namespace {

constinit ReserveFunction reserveFunction = ::fallocate;

// Our own writers hold the lock for one line, a few microseconds; whoever holds it longer is
// not one of them (the owner of a log that root writes to, say), and must not stop us for good.
constexpr long kLockPatienceNs = 2'000'000'000;

long long monotonicNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Takes the lock, waiting at most kLockPatienceNs; false when it could not be had.
bool lockExclusive(int fd) {
  const long long deadline = monotonicNs() + kLockPatienceNs;
  long pauseNs = 50'000;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (monotonicNs() >= deadline) return false;
    struct timespec pause {
      0, pauseNs
    };
    ::nanosleep(&pause, nullptr);
    pauseNs = std::min(pauseNs * 2, 10'000'000L);
  }
  return true;
}

// Holds an advisory lock on an open file for as long as it lives. flock(2) locks belong to the
// open file, so two loggers on the same path exclude each other, in one process or in two.
// A lock that cannot be had within the patience above is done without: the line is then
// written as if the file had no other writer.
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(lockExclusive(fd) ? fd : -1) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Appends `line` to `fd` whole or not at all; false (errno set) when it is lost.
//
// One write carries the whole line, so lines of concurrent writers on an O_APPEND file never
// interleave. A line that the disk has no room for must be lost whole, not leave its start
// glued to the next entry. So on a regular file our writers take turns under a lock on the
// file: each reserves the line's blocks at the end that it sees, which under the lock is where
// its write lands, and writes only a line that got them. Where the file system cannot reserve,
// the line is written all the same, and a write that ends short is taken back to the size
// before it, so the next line starts on a line of its own.
bool appendWhole(int fd, std::string_view line) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::writeAll(fd, line);
  if (S_ISFIFO(st.st_mode)) {
    // A pipe takes a line longer than PIPE_BUF in pieces, and another writer's line may land
    // between them; our writers take turns so that theirs never do.
    const FileLock lock(fd);
    return base::writeAll(fd, line);
  }
  if (!S_ISREG(st.st_mode)) return base::writeAll(fd, line);
  const FileLock lock(fd);
  if (::fstat(fd, &st) != 0) return false;
  const off_t before = st.st_size;
  const int reserved = base::retryOnEintr([&] {
    return reserveFunction(fd, FALLOC_FL_KEEP_SIZE, before, static_cast<off_t>(line.size()));
  });
  if (reserved != 0 && errno == ENOSPC) return false;
  if (base::writeAll(fd, line)) return true;
  const int err = errno;
  // Without the lock another writer's line may stand after `before` by now; it was written
  // whole and must stay, so the fragment does too.
  struct stat after {};
  if (lock.held() && ::fstat(fd, &after) == 0 && after.st_size > before) {
    (void)base::retryOnEintr([&] { return ::ftruncate(fd, before); });
  }
  errno = err;
  return false;
}

}  // namespace

void setReserveFunction(ReserveFunction reserve) {
  reserveFunction = reserve != nullptr ? reserve : ::fallocate;
}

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
  if (!appendWhole(fd_, line)) {
    const std::string report =
        "Failed to write to log, " + base::sysError("write", fdName_, errno).message + "\n";
    (void)base::writeAll(STDERR_FILENO, report);
  }
}

}  // namespace slog

#include "slog/logger.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/file.h"
#include "base/io.h"
#include "base/result.h"
#include "slog/format.h"

namespace slog {

namespace {

constinit ReserveFunction reserveFunction = ::fallocate;

// Our own writers keep their turn at a file for one line, a few microseconds; one that keeps it
// longer has stalled, and a FIFO whose reader stopped reading may never take the line. A line
// waits this long at most, and is then lost whole with the usual report.
constexpr long long kPatienceNs = 2'000'000'000;

// Where room cannot be reserved it is judged from the file system's free blocks: those the
// line reaches into, a few more that the file system may need to index them, and, for a
// writer that did not get the file to itself, room for what others may append meanwhile.
constexpr unsigned long long kIndexBlocks = 4;
constexpr unsigned long long kHeadroomBeside = 1 << 20;

long long monotonicNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Sleeps a little, a little longer each time, never past 10 ms.
void backOff(long& pauseNs) {
  struct timespec span {
    0, pauseNs
  };
  ::nanosleep(&span, nullptr);
  pauseNs = std::min(pauseNs * 2, 10'000'000L);
}

struct flock wholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;  // from offset 0, length 0: the whole file, however long it grows
}

// A writer's turn at the end of a file: Alone, with every other writer of ours kept out;
// Beside, writing alongside whoever else writes; Late, when a writer that holds the file
// stalled past our patience.
enum class Turn { Alone, Beside, Late };

// Holds an exclusive lock on the whole file for as long as it lives. The locks belong to the
// open file, so two loggers on the same path exclude each other, in one process or in two.
// An exclusive lock can only be taken through a descriptor open for writing: whoever holds
// one may write the log anyway, and is waited for. A reader can take only a shared lock, and
// one in the way is never waited for: the line then goes Beside, at once.
class FileTurn {
 public:
  FileTurn(int fd, long long deadline) : fd_(fd), turn_(take(fd, deadline)) {}
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;
  ~FileTurn() {
    struct flock unlock = wholeFile(F_UNLCK);
    if (turn_ == Turn::Alone) (void)::fcntl(fd_, F_OFD_SETLK, &unlock);
  }
  Turn turn() const { return turn_; }

 private:
  static Turn take(int fd, long long deadline) {
    long pauseNs = 50'000;
    while (true) {
      struct flock lock = wholeFile(F_WRLCK);
      if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Turn::Alone;
      // A file system without locks leaves every writer beside the others.
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return Turn::Beside;
      struct flock holder = wholeFile(F_WRLCK);
      if (::fcntl(fd, F_OFD_GETLK, &holder) != 0) return Turn::Beside;
      if (holder.l_type == F_UNLCK) continue;  // let go meanwhile
      if (holder.l_type == F_RDLCK) return Turn::Beside;
      if (monotonicNs() >= deadline) return Turn::Late;
      backOff(pauseNs);
    }
  }

  int fd_;
  Turn turn_;
};

// Whether a write that ends at `end` stays within this process's file size limit; errno EFBIG
// when it would be cut short there.
bool withinSizeLimit(unsigned long long end) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      end <= limit.rlim_cur) {
    return true;
  }
  errno = EFBIG;
  return false;
}

// Whether a write that ends at `end` stays within the largest file that the file system holds
// (2^63-1 bytes on tmpfs, 16 TiB on ext4); errno EFBIG when it would be cut short there. The
// kernel refuses to seek past that size, which tells it without writing anything. The
// descriptor appends, so its position is not where the write goes; it is put back all the same,
// for whoever shares the open file.
bool withinLargestFile(int fd, unsigned long long end) {
  constexpr auto kLargest = static_cast<unsigned long long>(std::numeric_limits<off_t>::max());
  if (end > kLargest) {
    errno = EFBIG;
    return false;
  }
  const off_t was = ::lseek(fd, 0, SEEK_CUR);
  if (::lseek(fd, static_cast<off_t>(end), SEEK_SET) >= 0) {
    if (was >= 0) (void)::lseek(fd, was, SEEK_SET);
    return true;
  }
  if (errno != EINVAL) return true;  // no answer: nothing to judge by
  errno = EFBIG;
  return false;
}

// Whether the file system's free blocks, less `headroom` bytes, leave no doubt that `length`
// more bytes fit at `size`; errno ENOSPC when they do not.
bool freeBlocksFor(int fd, off_t size, size_t length, unsigned long long headroom) {
  struct statvfs fs {};
  // A file system that tells nothing of its size gives nothing to judge by.
  if (::fstatvfs(fd, &fs) != 0 || fs.f_blocks == 0) return true;
  const unsigned long long block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  if (block == 0) return true;
  const auto start = static_cast<unsigned long long>(size);
  const unsigned long long blocks =
      (start + length + block - 1) / block - (start + block - 1) / block + kIndexBlocks;
  if (fs.f_bavail >= blocks + (headroom + block - 1) / block) return true;
  errno = ENOSPC;
  return false;
}

// Appends `line` to the regular file `fd` whole or not at all; false (errno set) when it is
// lost. Nothing is ever taken back: a line that was written stays.
//
// One write carries the whole line, so lines of concurrent writers on an O_APPEND file never
// interleave. A line that the disk has no room for must be lost whole, not leave its start
// glued to the next entry. So our writers take turns at the end of the file: each reserves the
// line's blocks at the end that it sees, which in its turn is where its write lands, and writes
// only a line that got them. Where the file system cannot reserve, or the writer shares the end
// with others, it writes only when the free blocks leave no doubt that the line fits.
bool appendToFile(int fd, std::string_view line) {
  const FileTurn turn(fd, monotonicNs() + kPatienceNs);
  if (turn.turn() == Turn::Late) {
    errno = EAGAIN;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const int reserved = base::retryOnEintr([&] {
    return reserveFunction(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(line.size()));
  });
  // A quota is the disk's room for this user, and the largest file the file system holds is
  // the room of this file: out of either, the line is lost as on a full disk.
  if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) return false;
  const bool alone = turn.turn() == Turn::Alone;
  // A size limit (the process's, the file system's) cuts a write short where it crosses it, so
  // it is judged at the end the write really meets. Alone, that is the end we saw. Beside, the
  // others may have appended since, and may append more before our write: look again, as late
  // as can be, and leave them room.
  unsigned long long end = static_cast<unsigned long long>(st.st_size) + line.size();
  const int flags = ::fcntl(fd, F_GETFL);
  const bool appends = flags < 0 || (flags & O_APPEND) != 0;
  if (!appends) {
    // Standard error sent to a file with `2>`: the write lands at the descriptor's position,
    // which no seek of ours may move.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) end = static_cast<unsigned long long>(at) + line.size();
  } else if (!alone) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    end = static_cast<unsigned long long>(std::max(now.st_size, st.st_size)) + line.size() +
          kHeadroomBeside;
  }
  if (!withinSizeLimit(end) || (appends && !withinLargestFile(fd, end))) return false;
  if ((reserved != 0 || !alone) &&
      !freeBlocksFor(fd, st.st_size, line.size(), alone ? 0 : kHeadroomBeside)) {
    return false;
  }
  return base::writeAll(fd, line);
}

// Waits until the pipe `fd` takes more, at most until `deadline`; false (EAGAIN) after it.
bool waitWritable(int fd, long long deadline) {
  while (true) {
    const long long left = deadline - monotonicNs();
    if (left <= 0) break;
    struct pollfd want {
      fd, POLLOUT, 0
    };
    const int ready = ::poll(&want, 1, static_cast<int>((left + 999'999) / 1'000'000));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  errno = EAGAIN;
  return false;
}

// Writes `line` to the pipe `fd` before the deadline, or loses it; false (errno set) then.
//
// A pipe takes up to PIPE_BUF bytes in one piece, never interleaved with another writer's. A
// longer line it may take in pieces, and another writer's line may land between them: our
// writers take turns for those, and each waits for the pipe to be empty, when it takes a line
// as long as it holds in one write. A reader that stops reading holds up no writer for longer
// than the patience.
bool appendToPipe(int fd, std::string_view line) {
  const long long deadline = monotonicNs() + kPatienceNs;
  std::optional<FileTurn> turn;
  if (line.size() > PIPE_BUF) {
    turn.emplace(fd, deadline);
    if (turn->turn() == Turn::Late) {
      errno = EAGAIN;
      return false;
    }
    long pauseNs = 50'000;
    for (int queued = 1; ::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;) {
      if (monotonicNs() >= deadline) {
        errno = EAGAIN;
        return false;
      }
      backOff(pauseNs);
    }
  }
  while (!line.empty()) {
    if (!waitWritable(fd, deadline)) return false;
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool appendWhole(int fd, std::string_view line) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::writeAll(fd, line);
  if (S_ISREG(st.st_mode)) return appendToFile(fd, line);
  if (S_ISFIFO(st.st_mode)) return appendToPipe(fd, line);
  return base::writeAll(fd, line);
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
  // A file size limit must cost the line (and its report, where standard error is a file too),
  // never the process.
  const base::FileSizeSignalIgnored sizeLimitFails;
  if (!appendWhole(fd_, line)) {
    const std::string report =
        "Failed to write to log, " + base::sysError("write", fdName_, errno).message + "\n";
    (void)base::writeAll(STDERR_FILENO, report);
  }
}

}  // namespace slog

#include "slog/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/result.h"
#include "scoped_env.h"

namespace {

using slog::Level;
using slog::Logger;

const slog::Clock::time_point kWhen = slog::Clock::from_time_t(1604322187);

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tzset();
    logger_.setTimeSource([] { return kWhen; });
    logger_.setOutput(&out_);
  }

  testing_support::ScopedEnv tz_{"TZ", "UTC0"};
  Logger logger_;
  std::string out_;
};

// Sends descriptor 2 somewhere else for the life of the object and gives back what was written.
class StderrCapture {
 public:
  StderrCapture() {
    char name[] = "/tmp/slog-stderr-XXXXXX";
    file_.reset(mkstemp(name));
    unlink(name);
    saved_.reset(dup(STDERR_FILENO));
    dup2(file_.get(), STDERR_FILENO);
  }
  ~StderrCapture() { dup2(saved_.get(), STDERR_FILENO); }
  std::string text() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(file_.get(), buffer, sizeof buffer, at)) > 0; at += n) {
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  base::Fd file_;
  base::Fd saved_;
};

TEST_F(LoggerTest, ThresholdAdmitsLevelsAtLeastAsSevere) {
  EXPECT_EQ(logger_.level(), Level::Info);
  for (int i = 0; i < 7; ++i) logger_.log(static_cast<Level>(i), "m");
  EXPECT_EQ(out_,
            "time=\"2020-11-02T13:03:07Z\" level=panic msg=m\n"
            "time=\"2020-11-02T13:03:07Z\" level=fatal msg=m\n"
            "time=\"2020-11-02T13:03:07Z\" level=error msg=m\n"
            "time=\"2020-11-02T13:03:07Z\" level=warning msg=m\n"
            "time=\"2020-11-02T13:03:07Z\" level=info msg=m\n");
  out_.clear();
  logger_.setLevel(Level::Debug);
  logger_.log(Level::Debug, "d", {{"k", "v"}});
  logger_.log(Level::Trace, "t");
  EXPECT_EQ(out_, "time=\"2020-11-02T13:03:07Z\" level=debug msg=d k=v\n");
}

TEST_F(LoggerTest, FatalWritesThenRunsTheExitAction) {
  std::vector<int> statuses;
  logger_.setExitAction([&](int status) {
    statuses.push_back(status);
    out_ += "exit\n";
  });
  logger_.fatal("$HOME is not defined");
  EXPECT_EQ(out_, "time=\"2020-11-02T13:03:07Z\" level=fatal msg=\"$HOME is not defined\"\nexit\n");
  EXPECT_EQ(statuses, std::vector<int>{1});
}

TEST(LoggerDeathTest, FatalEndsTheProcessWithStatusOne) {
  EXPECT_EXIT(
      {
        Logger logger;
        logger.fatal("$HOME is not defined");
      },
      ::testing::ExitedWithCode(1), "level=fatal msg=\"\\$HOME is not defined\"");
}

TEST(LoggerOutput, EachLineIsOneWrite) {
  // A datagram socket keeps the boundaries of every write, so each receive is exactly one write.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  const base::Fd ours(pair[0]), theirs(pair[1]);
  Logger logger;
  logger.setOutput(ours.get(), "socket");
  const std::string message(3000, 'x');
  logger.log(Level::Warning, message, {{"toolkit", "form"}, {"other", "a b"}});
  logger.log(Level::Info, "second");
  char buffer[8192];
  const ssize_t first = recv(theirs.get(), buffer, sizeof buffer, 0);
  ASSERT_GT(first, 0);
  const std::string line(buffer, static_cast<size_t>(first));
  EXPECT_NE(line.find(" level=warning msg=" + message + " other=\"a b\" toolkit=form\n"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const ssize_t second = recv(theirs.get(), buffer, sizeof buffer, 0);
  const std::string next(buffer, static_cast<size_t>(second));
  EXPECT_EQ(next.substr(next.find(" level=")), " level=info msg=second\n");
}

TEST(LoggerOutput, WriteErrorIsReportedOnStandardError) {
  const base::Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  StderrCapture capture;
  Logger logger;
  logger.setOutput(full.get(), "/home/u/.mirth-lantern/logs/log");
  logger.log(Level::Warning, "lost");
  EXPECT_EQ(capture.text(),
            "Failed to write to log, write /home/u/.mirth-lantern/logs/log: no space left on "
            "device\n");
}

TEST(LoggerOutput, ThreadsNeverInterleaveLines) {
  char name[] = "/tmp/slog-lines-XXXXXX";
  const base::Fd file(mkstemp(name));
  ASSERT_TRUE(file);
  unlink(name);
  const int fd = file.get();
  Logger logger;
  logger.setOutput(fd, "lines");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        logger.log(Level::Info, std::string(500, static_cast<char>('a' + t)),
                   {{"n", std::to_string(i)}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::string all(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  ASSERT_EQ(pread(fd, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
  size_t lines = 0;
  for (size_t at = 0; at < all.size(); ++lines) {
    const size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(at, end - at);
    const size_t msg = line.find("msg=");
    ASSERT_NE(msg, std::string::npos) << line;
    EXPECT_EQ(line.substr(msg + 4, 500), std::string(500, line[msg + 4])) << line;
    at = end + 1;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

// A real pseudo-terminal: the terminal form is chosen by asking the descriptor for its
// terminal attributes, nothing else.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    masterFd_.reset(master);
    slaveFd_.reset(slave);
    master_ = master;
    slave_ = slave;
    // No output processing, so the bytes read back are exactly the bytes written.
    struct termios attributes {};
    tcgetattr(slave_, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(slave_, TCSANOW, &attributes);
  }
  std::string readBack() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    // The line is already in the master's queue once write() returned.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    while ((n = read(master_, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    return all;
  }
  base::Fd masterFd_;
  base::Fd slaveFd_;
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PseudoTerminal, TerminalGetsTheColouredForm) {
  Logger logger;
  logger.setElapsedSource([] { return 12LL; });
  logger.setOutput(slave_, "tty");
  logger.log(Level::Info, "Failed to log to file, using default stderr");
  EXPECT_EQ(readBack(),
            "\x1b[36mINFO\x1b[0m[0012] Failed to log to file, using default stderr  \n");

  // Pointed elsewhere, the logger looks at the new output again.
  std::string out;
  logger.setOutput(&out);
  logger.log(Level::Info, "plain");
  EXPECT_NE(out.find(" level=info msg=plain\n"), std::string::npos) << out;
}

TEST_F(PseudoTerminal, CounterRunsFromProcessStart) {
  // The child starts at fork and waits before its first log call, so a clock started by that
  // call would read 0000.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct timespec pause {
      1, 300000000
    };
    nanosleep(&pause, nullptr);
    Logger logger;
    logger.setOutput(slave_, "tty");
    logger.log(Level::Warning, "late");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readBack(), "\x1b[33mWARN\x1b[0m[0001] late" + std::string(40, ' ') + " \n");
}

// A file of the test's own with some text in it, removed afterwards.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/slog-file-XXXXXX";
    file_.reset(mkstemp(name));
    ASSERT_TRUE(file_);
    path_ = name;
    ASSERT_EQ(write(file_.get(), "before\n", 7), 7);
    file_.reset(open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(file_);
    fd_ = file_.get();
  }
  void TearDown() override {
    slog::setReserveFunction(nullptr);
    file_.reset();
    unlink(path_.c_str());
  }
  std::string contents() {
    std::string all;
    char buffer[4096];
    const base::Fd in(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    for (ssize_t n; (n = read(in.get(), buffer, sizeof buffer)) > 0;) {
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }

  // Logs a line too long for a file size limit of `limit` bytes, so that its write ends short
  // and then fails, as on a full disk; the report of the lost line goes to the test's own
  // standard error.
  void logPastSizeLimit(rlim_t limit) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
      Logger logger;
      logger.setOutput(fd_, "log");
      logger.log(Level::Warning, "this line does not fit in twenty bytes");
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, oldHandler);
  }

  static inline std::string path_;
  base::Fd file_;
  int fd_ = -1;
};

// The kind of lock that another open of the file would meet, F_UNLCK when none.
short lockSeenFromAnotherOpen(const std::string& path) {
  const base::Fd other(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(other.get(), F_OFD_GETLK, &lock) != 0) return -1;
  return lock.l_type;
}

TEST_F(LogFile, RoomIsReservedWhileOtherWritersAreLockedOut) {
  static short seen;
  seen = F_UNLCK;
  slog::setReserveFunction([](int fd, int mode, off_t offset, off_t length) {
    seen = lockSeenFromAnotherOpen(path_);
    return fallocate(fd, mode, offset, length);
  });
  Logger logger;
  logger.setOutput(fd_, path_);
  logger.log(Level::Warning, "locked");
  EXPECT_EQ(seen, F_WRLCK);
  EXPECT_EQ(lockSeenFromAnotherOpen(path_), F_UNLCK);  // and free again after the line
}

TEST_F(LogFile, ALockOfAReaderDelaysNoLine) {
  // Whoever can read the log can lock it, but only a shared lock or an flock(2) one, and our
  // writers never wait for those.
  struct Case {
    const char* what;
    int (*take)(int fd);
  } cases[] = {
      {"flock exclusive", [](int fd) { return flock(fd, LOCK_EX); }},
      {"flock shared", [](int fd) { return flock(fd, LOCK_SH); }},
      {"shared record lock",
       [](int fd) {
         struct flock lock {};
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         return fcntl(fd, F_OFD_SETLK, &lock);
       }},
  };
  for (const Case& c : cases) {
    const base::Fd reader(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(c.take(reader.get()), 0) << c.what;
    Logger logger;
    logger.setOutput(fd_, path_);
    const auto start = std::chrono::steady_clock::now();
    logger.log(Level::Warning, c.what);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << c.what;
    EXPECT_NE(contents().find(std::string(" level=warning msg=\"") + c.what + "\"\n"),
              std::string::npos)
        << c.what;
  }
}

TEST_F(LogFile, AWriterThatKeepsTheFileTooLongCostsTheLineNotAPiece) {
  // Only a descriptor open for writing holds an exclusive lock: one of our writers that
  // stalled in its turn. Writing beside it could land in the room it reserved and leave its
  // own line short; so the line waits two seconds and is then lost whole, and reported.
  const base::Fd writer(open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(writer.get(), F_OFD_SETLK, &lock), 0);
  StderrCapture capture;
  Logger logger;
  logger.setOutput(fd_, path_);
  const auto start = std::chrono::steady_clock::now();
  logger.log(Level::Warning, "late");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(contents(), "before\n");
  EXPECT_EQ(capture.text(),
            "Failed to write to log, write " + path_ + ": resource temporarily unavailable\n");
}

TEST_F(LogFile, NoRoomIsReportedAndNothingWritten) {
  // A quota counts as the disk's room, exactly as a full disk does.
  for (const int err : {ENOSPC, EDQUOT}) {
    static int refusal;
    refusal = err;
    slog::setReserveFunction([](int, int, off_t, off_t) {
      errno = refusal;
      return -1;
    });
    StderrCapture capture;
    Logger logger;
    logger.setOutput(fd_, "log");
    logger.log(Level::Warning, "lost");
    EXPECT_EQ(contents(), "before\n");
    EXPECT_EQ(capture.text(), "Failed to write to log, write log: " + base::errnoText(err) + "\n");
  }
}

TEST_F(LogFile, WithoutFallocateALineBeyondTheSizeLimitIsNeverStarted) {
  // A file size limit would make the write end short, then fail, as a full disk does.
  slog::setReserveFunction([](int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
  });
  logPastSizeLimit(7 + 20);
  EXPECT_EQ(contents(), "before\n");
  Logger logger;
  logger.setOutput(fd_, "log");
  logger.log(Level::Warning, "next");
  const std::string after = contents();
  EXPECT_EQ(after.substr(0, 14), "before\ntime=\"2");
  EXPECT_NE(after.find(" level=warning msg=next\n"), std::string::npos) << after;
}

TEST_F(LogFile, BesideAnotherWriterALostLineLeavesTheOtherLine) {
  // A reader's shared lock leaves our writers beside one another; another writer appends its
  // line between our look at the size and our write, which would not fit: that line stays.
  const base::Fd reader(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(reader.get(), F_OFD_SETLK, &lock), 0);
  slog::setReserveFunction([](int, int, off_t, off_t) {
    const base::Fd other(open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    EXPECT_EQ(write(other.get(), "other\n", 6), 6);
    errno = EOPNOTSUPP;
    return -1;
  });
  logPastSizeLimit(7 + 6 + 20);
  EXPECT_EQ(contents(), "before\nother\n");
}

// Runs `body` in a child process with the file size limit `limit` and SIGXFSZ at its default,
// as under `ulimit -f`; the wait status.
int withSizeLimit(rlim_t limit, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit small { limit, limit }, noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &small);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST_F(LogFile, AFileSizeLimitCostsTheLineWholeAndNeverTheProcess) {
  // The line as this logger writes it, for limits set around its end.
  std::string line;
  {
    Logger sized;
    sized.setTimeSource([] { return kWhen; });
    sized.setOutput(&line);
    sized.log(Level::Warning, "z");
  }
  const rlim_t end = 7 + line.size();
  // Beside: a reader's shared lock keeps our writers beside each other, and another one
  // appends "other\n" after this writer looked at the size: judged at the size it saw, the
  // line would fit, but it meets the end 6 bytes later and would be cut there.
  struct Case {
    const char* what;
    bool beside;
    rlim_t limit;
    std::string expected;
    bool reported;  // the report goes to a file too, under the same limit
  } cases[] = {
      {"alone, the limit at the line's end", false, end, "before\n" + line, false},
      {"alone, one byte short", false, end - 1, "before\n", true},
      {"alone, no room at all, not even for the report", false, 0, "before\n", false},
      {"beside, the end moved on", true, end + 3, "before\nother\n", true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    ASSERT_EQ(write(fd_, "before\n", 7), 7);
    for (const bool reserve : {true, false}) {
      ASSERT_EQ(ftruncate(fd_, 7), 0);
      static bool appendOther;
      static bool canReserve;
      appendOther = c.beside;
      canReserve = reserve;
      slog::setReserveFunction([](int fd, int mode, off_t offset, off_t length) {
        if (appendOther) {
          const base::Fd other(open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
          EXPECT_EQ(write(other.get(), "other\n", 6), 6);
        }
        if (canReserve) return fallocate(fd, mode, offset, length);
        errno = EOPNOTSUPP;
        return -1;
      });
      const base::Fd reader(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      if (c.beside) {
        ASSERT_EQ(fcntl(reader.get(), F_OFD_SETLK, &lock), 0);
      }
      StderrCapture capture;
      const int status = withSizeLimit(c.limit, [&] {
        Logger logger;
        logger.setTimeSource([] { return kWhen; });
        logger.setOutput(fd_, "log");
        logger.log(Level::Warning, "z");
      });
      const std::string what = std::string(c.what) + (reserve ? "" : ", without fallocate");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": " << status;
      EXPECT_EQ(contents(), c.expected) << what;
      EXPECT_EQ(capture.text(),
                c.reported ? "Failed to write to log, write log: file too large\n" : "")
          << what;
    }
  }
}

TEST(LogLargestFile, ALineThatTheFileSystemCannotHoldIsLostWhole) {
  // A sparse file on tmpfs 50 bytes short of the largest file it holds (2^63-1 bytes): the
  // write would end short there, leaving the first 50 bytes of the line.
  char name[] = "/dev/shm/slog-largest-XXXXXX";
  const base::Fd made(mkstemp(name));
  ASSERT_TRUE(made);
  const std::string path = name;
  const off_t size = std::numeric_limits<off_t>::max() - 50;
  ASSERT_EQ(ftruncate(made.get(), size), 0) << errno;
  for (const bool reserve : {true, false}) {
    slog::setReserveFunction(reserve ? nullptr : +[](int, int, off_t, off_t) {
      errno = EOPNOTSUPP;
      return -1;
    });
    const base::Fd out(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    StderrCapture capture;
    {
      Logger logger;
      logger.setOutput(out.get(), "log");
      logger.log(Level::Warning, "a line longer than the fifty bytes that are left");
    }
    struct stat st {};
    ASSERT_EQ(fstat(out.get(), &st), 0);
    EXPECT_EQ(st.st_size, size) << reserve;
    EXPECT_EQ(capture.text(), "Failed to write to log, write log: file too large\n") << reserve;
  }
  slog::setReserveFunction(nullptr);
  unlink(name);
}

// A FIFO with a reader that reads nothing until the test says so.
class StalledFifo : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/slog-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    path_ = dir_ + "/log";
    ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
    reader_.reset(open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    writer_.reset(open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader_ && writer_);
  }
  void TearDown() override {
    reader_.reset();
    writer_.reset();
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  // Fills the pipe to the last byte.
  void fill() {
    const std::string chunk(4096, 'f');
    while (write(writer_.get(), chunk.data(), chunk.size()) > 0) {
    }
    while (write(writer_.get(), "f", 1) > 0) {
    }
  }
  std::string drain() {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = read(reader_.get(), buffer, sizeof buffer)) > 0;) {
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }
  // Logs `message` through a descriptor of its own and tells how long that took.
  std::chrono::steady_clock::duration logTimed(const std::string& message) {
    const base::Fd out(open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    Logger logger;
    logger.setOutput(out.get(), path_);
    const auto start = std::chrono::steady_clock::now();
    logger.log(Level::Warning, message);
    return std::chrono::steady_clock::now() - start;
  }

  std::string dir_, path_;
  base::Fd reader_, writer_;
};

TEST_F(StalledFifo, AFullPipeCostsTheLineAfterTwoSeconds) {
  fill();
  StderrCapture capture;
  const auto waited = logTimed("lost");
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(capture.text(),
            "Failed to write to log, write " + path_ + ": resource temporarily unavailable\n");
  const std::string got = drain();
  EXPECT_EQ(got.find_first_not_of('f'), std::string::npos);  // nothing of the line
}

TEST_F(StalledFifo, ALongLineWaitsForAnEmptyPipeAndIsNeverCut) {
  // Longer than PIPE_BUF: in a pipe holding anything the write could be taken in part, so the
  // line waits for the reader to empty it; a reader that never does gets none of it.
  ASSERT_EQ(write(writer_.get(), "queued\n", 7), 7);
  StderrCapture capture;
  const auto waited = logTimed(std::string(PIPE_BUF + 100, 'x'));
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_EQ(drain(), "queued\n");
  // A reader that keeps up gets it whole.
  EXPECT_LT(logTimed(std::string(PIPE_BUF + 100, 'y')), std::chrono::milliseconds(500));
  const std::string got = drain();
  EXPECT_NE(got.find(" msg=" + std::string(PIPE_BUF + 100, 'y') + "\n"), std::string::npos);
  EXPECT_EQ(got.find('\n'), got.size() - 1);
}

TEST_F(StalledFifo, LongLinesOfTwoWritersTakeTurns) {
  // Lines longer than PIPE_BUF go into the pipe in pieces; two writers whose pieces alternated
  // would leave lines of both letters. The reader keeps reading throughout.
  const std::string message[2] = {std::string(3 * PIPE_BUF, 'a'), std::string(3 * PIPE_BUF, 'b')};
  constexpr int kLines = 20;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      const base::Fd out(open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      Logger logger;
      logger.setOutput(out.get(), path_);
      for (int i = 0; i < kLines; ++i) logger.log(Level::Warning, message[w]);
      _exit(0);
    }
  }
  std::string got;
  int running = 2;
  while (running > 0) {
    pollfd in{reader_.get(), POLLIN, 0};
    poll(&in, 1, 10);
    got += drain();
    for (pid_t& writer : writers) {
      int status = 0;
      if (writer > 0 && waitpid(writer, &status, WNOHANG) == writer) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        writer = 0;
        --running;
      }
    }
  }
  got += drain();
  int lines[2] = {0, 0};
  for (size_t at = 0; at < got.size();) {
    const size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string_view one(got.data() + at, end - at);
    const bool a = one.ends_with(" msg=" + message[0]);
    const bool b = one.ends_with(" msg=" + message[1]);
    EXPECT_TRUE(a || b) << one.substr(0, 80) << "...";
    ++lines[a ? 0 : 1];
    at = end + 1;
  }
  EXPECT_EQ(lines[0], kLines);
  EXPECT_EQ(lines[1], kLines);
}

}  // namespace

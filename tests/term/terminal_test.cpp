#include "term/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scoped_env.h"
#include "term/description.h"

namespace term {
namespace {

TEST(Locale, CharacterSetRules) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"C", true},
      {"POSIX", true},
      {"en_US", true},  // no "." means UTF-8
      {"en_US.UTF-8", true},
      {"C.utf8", true},
      {"de_DE.UTF-8@euro", true},
      {"de_DE@euro", true},
      {"en_US.US-ASCII", true},
      {"en_US.ascii", true},
      {"en_US.ISO646", true},
      {"en_US.ISO-8859-1", false},
      {"de_DE.iso88591@euro", false},
      {"ja_JP.eucJP", false},
      {"en_US.", false},
      {"en_US.utf-8.x", false},
      {"en_US.UTF-7", false},  // as long as UTF-8 and with its first letter, yet another set
      {"en_US.ASCIZ", false},
      {"en_US.utf9", false},
      {"en_US.US-ASCI", false},
  };
  for (auto& [locale, ok] : cases) EXPECT_EQ(charsetSupported(locale), ok) << locale;
}

// A US-ASCII locale is one in which nothing at or above 0x80 may be written.
TEST(Locale, UsAsciiLocales) {
  const std::pair<const char*, bool> cases[] = {
      {"C", true},           {"POSIX", true},          {"C@euro", true},
      {"en_US.ascii", true}, {"en_US.US-ASCII", true}, {"x.ISO646", true},
      {"C.UTF-8", false},    {"en_US", false},         {"", false},
      {"en_US.utf8", false},
  };
  for (auto& [locale, ascii] : cases) EXPECT_EQ(asciiOnly(locale), ascii) << locale;
}

using Env = testing_support::ScopedEnv;

TEST(Locale, FirstNonEmptyVariableDecides) {
  Env env;
  env.set("LC_ALL", "");
  env.set("LC_CTYPE", "en_US.ISO-8859-1");
  env.set("LANG", "en_US.UTF-8");
  EXPECT_EQ(localeFromEnvironment(), "en_US.ISO-8859-1");
  env.set("LC_ALL", "C");
  EXPECT_EQ(localeFromEnvironment(), "C");
}

TEST(TerminalOpen, ErrorsBeforeTheTerminalIsTouched) {
  Env env;
  env.set("LC_ALL", "C.UTF-8");
  env.set("TERM", std::nullopt);
  auto t = Terminal::open();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "exit status 1");
  env.set("TERM", "no-such-terminal-here");
  t = Terminal::open();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "exit status 1");
  env.set("TERM", "xterm");
  env.set("LC_ALL", "en_US.ISO-8859-1");
  t = Terminal::open();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message, "character set not supported");
}

// infocmp is found through PATH; a stand-in shows how its run is judged.
class FakeInfocmp : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/term-infocmp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    env_.set("PATH", dir_.c_str());
  }
  void TearDown() override {
    ::unlink((dir_ + "/infocmp").c_str());
    ::rmdir(dir_.c_str());
  }
  void script(const std::string& body) {
    std::string path = dir_ + "/infocmp";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("#!/bin/sh\n" + body).c_str(), f);
    std::fclose(f);
    ::chmod(path.c_str(), 0755);
  }
  std::string dir_;
  Env env_;
};

TEST_F(FakeInfocmp, ArgumentsAndOutput) {
  // The TERM value comes after "--", as one argument, never through a shell.
  script(
      "[ \"$1 $2\" = '-1 --' ] && [ \"$3\" = '-x; true' ] && [ $# = 3 ] || exit 7\n"
      "printf '#\\tcomment\\nfake|fake,\\n\\tcolors#8,\\n\\tcup=\\\\E[%%i%%p1%%d;%%p2%%dH,\\n'\n");
  auto d = findDescription("-x; true");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->name, "-x; true");
  EXPECT_EQ(d->colors, 8);
  EXPECT_EQ(expandParams(d->get(Cap::CursorAddress), 0, 0), "\x1b[1;1H");
  auto other = findDescription("-y");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "exit status 7");
}

// infocmp -1 shows no extended names; a terminal reporting the mouse as xterm does gets its paste.
TEST_F(FakeInfocmp, XtermMouseMeansBracketedPaste) {
  script("printf 'a|a,\\n\\tkmous=\\\\E[<,\\n'\n");
  auto d = findDescription("a");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->get(Cap::EnterPaste), "\x1b[?2004h");
  EXPECT_EQ(d->get(Cap::ExitPaste), "\x1b[?2004l");
  script("printf 'b|b,\\n\\tcup=\\\\E[%%i%%p1%%d;%%p2%%dH,\\n'\n");
  d = findDescription("b");
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_FALSE(d->has(Cap::EnterPaste));
}

TEST_F(FakeInfocmp, MalformedOutputAndNoAnswer) {
  script("printf 'fake|fake,\\n\\tam,\\nbold=x,\\n'\n");
  auto d = findDescription("fake");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, "malformed infocmp: bold=x,");
  script("exec /bin/sleep 20\n");
  auto asked = std::chrono::steady_clock::now();
  d = findDescription("fake");
  auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, "signal: killed");
  // Given its two seconds, and not much more.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LE(waited, std::chrono::milliseconds(3500));
  ::unlink((dir_ + "/infocmp").c_str());
  d = findDescription("fake");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, "exec: infocmp: no such file or directory");
}

// ---- a real terminal: a pseudo-terminal that becomes the child's controlling terminal ----

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  // Everything the child wrote so far.
  std::string drain() const {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0 || !(p.revents & POLLIN)) break;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs `body` in a child whose controlling terminal is the pty's slave; the child reports
// through its exit status. `ready` is written to by the child when it wants the parent to act.
struct Child {
  pid_t pid = -1;
  int ready = -1;
  int status = 0;
};

Child spawnOnPty(Pty& pty, std::function<int(int readyFd)> body, bool controlling = true) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::close(fds[0]);
    ::setsid();
    if (controlling && ::ioctl(pty.slave, TIOCSCTTY, 0) != 0) ::_exit(90);
    ::close(pty.master);
    ::alarm(10);  // never hang the test run
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::_exit(body(fds[1]));
  }
  ::close(fds[1]);
  c.ready = fds[0];
  return c;
}

bool waitReady(const Child& c) {
  char byte;
  return ::read(c.ready, &byte, 1) == 1;
}

void signalReady(int fd) { [[maybe_unused]] auto n = ::write(fd, "r", 1); }

int finish(Child& c) {
  ::close(c.ready);
  ::waitpid(c.pid, &c.status, 0);
  return c.status;
}

const char* kTakeOver = "\x1b[?25l\x1b[?2004;1000;1006;1049;1h\x1b=";
const char* kGiveBack = "\x1b[?25h\x1b[m\x1b[2J\x1b[?1049;1006;1000;2004;1l\x1b>";

TEST(TerminalPty, StartThenRestoreLeavesTheModesAsTheyWere) {
  Pty pty;
  termios before = pty.modes();
  Child c = spawnOnPty(pty, [&](int ready) {
    auto t = Terminal::open();
    if (!t.ok()) return 1;
    if (!(*t)->start(true).ok()) return 2;
    termios raw{};
    ::tcgetattr(pty.slave, &raw);
    if (raw.c_lflag & (ECHO | ICANON | ISIG)) return 3;
    if (raw.c_oflag & OPOST) return 4;
    Size s = (*t)->size();
    if (s.width != 80 || s.height != 24) return 5;
    (*t)->restore();
    (*t)->restore();  // twice is harmless
    signalReady(ready);
    return 0;
  });
  ASSERT_TRUE(waitReady(c));
  std::string written = pty.drain();
  int status = finish(c);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(sameModes(before, pty.modes()));
  EXPECT_EQ(written, std::string(kTakeOver) + kGiveBack);
}

TEST(TerminalPty, DestructorGivesTheTerminalBack) {
  Pty pty;
  termios before = pty.modes();
  Child c = spawnOnPty(pty, [&](int ready) {
    {
      auto t = Terminal::open();
      if (!t.ok() || !(*t)->start(false).ok()) return 1;
    }
    signalReady(ready);
    return 0;
  });
  ASSERT_TRUE(waitReady(c));
  std::string written = pty.drain();
  ASSERT_EQ(finish(c), 0);
  EXPECT_TRUE(sameModes(before, pty.modes()));
  EXPECT_NE(written.find("\x1b[?1049;2004;1l"), std::string::npos);
  EXPECT_EQ(written.find("1000"), std::string::npos);  // no mouse asked for
}

// exit(), an exception nobody catches and a crash skip the destructor; the terminal comes back
// anyway. The crash is a real fault on a stack that has run out: its handler runs on a stack of
// its own.
enum class Exit { kExit, kUncaughtException, kStackOverflow };

int overflowTheStack(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the stack runs out first
  return overflowTheStack(depth + 1) + pad[0];
}

class TerminalExit : public ::testing::TestWithParam<Exit> {};

TEST_P(TerminalExit, GivesTheTerminalBack) {
  const Exit how = GetParam();
  Pty pty;
  termios before = pty.modes();
  Child c = spawnOnPty(pty, [&](int) -> int {
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(true).ok()) return 1;
    // No destructor will run; kept in a static so that the leak checker of sanitizer builds
    // sees it still reachable at exit.
    static Terminal* kept = t->release();
    (void)kept;
    if (how == Exit::kUncaughtException) std::terminate();
    if (how == Exit::kStackOverflow) return overflowTheStack(0);
    std::exit(3);
  });
  int status = finish(c);
  std::string written = pty.drain();
  if (how == Exit::kExit) {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), how == Exit::kStackOverflow ? SIGSEGV : SIGABRT);
  }
  EXPECT_TRUE(sameModes(before, pty.modes()));
  EXPECT_NE(written.find(kGiveBack), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, TerminalExit,
                         ::testing::Values(Exit::kExit, Exit::kUncaughtException,
                                           Exit::kStackOverflow));

class TerminalSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignal, RestoresAndDiesByTheSameSignal) {
  const int sig = GetParam();
  Pty pty;
  termios before = pty.modes();
  Child c = spawnOnPty(pty, [&](int ready) {
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(true).ok()) return 1;
    signalReady(ready);
    for (;;) ::pause();
  });
  ASSERT_TRUE(waitReady(c));
  EXPECT_FALSE(sameModes(before, pty.modes()));
  ::kill(c.pid, sig);
  int status = finish(c);
  std::string written = pty.drain();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_TRUE(sameModes(before, pty.modes()));
  EXPECT_NE(written.find(kGiveBack), std::string::npos);
}

// Every catchable signal whose default action ends the process, the crash signals included.
INSTANTIATE_TEST_SUITE_P(Fatal, TerminalSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM,
                                           SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                           SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
                                           SIGSYS));

// SIGTSTP gives the terminal back and SIGCONT takes it again, and the loop hears of each take-over
// as a resize. The child's process group is orphaned, so the kernel drops the stop itself: the
// terminal is taken again at once rather than left cooked and echoing while the program reads.
// (The end-to-end tests stop for real, under a shell with job control.)
TEST(TerminalPty, SuspendGivesBackAndResumeTakesAgain) {
  Pty pty;
  termios before = pty.modes();
  Child c = spawnOnPty(pty, [&](int ready) {
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(true).ok()) return 1;
    signalReady(ready);
    for (int resizes = 0; resizes < 2;) {
      for (const Event& e : (*t)->waitEvents()) {
        if (!std::holds_alternative<ResizeEvent>(e)) continue;
        if (!(e == Event(ResizeEvent{80, 24}))) return 2;
        termios raw{};
        ::tcgetattr(pty.slave, &raw);
        if (raw.c_lflag & (ECHO | ICANON | ISIG)) return 3;
        signalReady(ready);
        ++resizes;
      }
    }
    return 0;
  });
  ASSERT_TRUE(waitReady(c));
  EXPECT_EQ(pty.drain(), kTakeOver);
  ::kill(c.pid, SIGTSTP);
  ASSERT_TRUE(waitReady(c));
  EXPECT_EQ(pty.drain(), std::string(kGiveBack) + kTakeOver);
  ::kill(c.pid, SIGCONT);
  ASSERT_TRUE(waitReady(c));
  int status = finish(c);
  std::string written = pty.drain();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(written, std::string(kTakeOver) + kGiveBack);
  EXPECT_TRUE(sameModes(before, pty.modes()));
}

// A terminal whose output nobody takes (a stalled remote connection, output stopped by Ctrl-S):
// the pty's output is stopped as by XOFF. A signal that asks for the give-back still ends or
// stops the process as it says, after waiting about a second for the terminal.
class UnreadTerminal : public ::testing::TestWithParam<int> {};

TEST_P(UnreadTerminal, TheGiveBackWaitsNoLongerThanASecond) {
  const int sig = GetParam();
  Pty pty;
  Child c = spawnOnPty(pty, [&](int ready) {
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(true).ok()) return 1;
    signalReady(ready);
    // The group is orphaned, so the kernel drops the stop itself: what is seen is the loop
    // taking the terminal again after the give-back.
    for (;;) {
      for (const Event& e : (*t)->waitEvents()) {
        if (std::holds_alternative<ResizeEvent>(e)) signalReady(ready);
      }
    }
  });
  ASSERT_TRUE(waitReady(c));
  pty.drain();
  ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0);
  const auto start = std::chrono::steady_clock::now();
  ::kill(c.pid, sig);
  if (sig == SIGTSTP) {
    ASSERT_TRUE(waitReady(c));  // given back and taken again, each cut short
    ::kill(c.pid, SIGTERM);
  }
  const int status = finish(c);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig == SIGTSTP ? SIGTERM : sig);
  EXPECT_LT(took, std::chrono::milliseconds(sig == SIGTSTP ? 4500 : 2500));
  ::tcflow(pty.slave, TCOON);
}

INSTANTIATE_TEST_SUITE_P(GiveBack, UnreadTerminal, ::testing::Values(SIGTERM, SIGHUP, SIGTSTP));

TEST(TerminalPty, AHangUpOfATerminalNobodyReadsEndsAtOnce) {
  Pty pty;
  Child c = spawnOnPty(pty, [&](int ready) {
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(true).ok()) return 1;
    signalReady(ready);
    for (;;) ::pause();
  });
  ASSERT_TRUE(waitReady(c));
  pty.drain();
  ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0);
  ::close(pty.slave);
  pty.slave = -1;
  const auto start = std::chrono::steady_clock::now();
  ::close(pty.master);  // the terminal goes: SIGHUP, and every write fails from now on
  pty.master = -1;
  const int status = finish(c);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  // Well under the second a terminal that is only slow would be given.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// ---- job control for real: a job that is not orphaned, under a stand-in for the shell ----

// The shell's part: the session leader on the pty, with the job `body` as its child in a
// process group of its own, started in the foreground. `shell` is run by the leader with the
// job's pid and a descriptor on which the job signals; its result is the leader's exit status.
// The pty's output is read by the test meanwhile, so that the job never waits for it.
int runJob(Pty& pty, const std::function<int(int ready)>& body,
           const std::function<int(pid_t job, int ready)>& shell) {
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setsid();
    if (::ioctl(pty.slave, TIOCSCTTY, 0) != 0) ::_exit(90);
    ::close(pty.master);
    ::alarm(20);
    ::signal(SIGTTOU, SIG_IGN);  // a shell may hand the terminal around from the background
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) ::_exit(91);
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_DFL);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(92);  // in the foreground now
      ::_exit(body(ready[1]));
    }
    ::setpgid(job, job);
    ::tcsetpgrp(pty.slave, job);
    [[maybe_unused]] auto n = ::write(go[1], "g", 1);
    const int result = shell(job, ready[0]);
    ::kill(job, SIGKILL);
    ::_exit(result);
  }
  int status = 0;
  while (::waitpid(leader, &status, WNOHANG) == 0) pty.drain();
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 200 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// How the job is within `ms` milliseconds: 'T' and the signal when it stopped, 'X' when it
// ended (the exit status), 'R' while it still runs.
std::pair<char, int> jobState(pid_t job, int ms) {
  for (int waited = 0;; waited += 10) {
    int status = 0;
    const pid_t got = ::waitpid(job, &status, WUNTRACED | WNOHANG);
    if (got == job && WIFSTOPPED(status)) return {'T', WSTOPSIG(status)};
    if (got == job) return {'X', WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    if (waited >= ms) return {'R', 0};
    ::usleep(10 * 1000);
  }
}

// The job: takes the terminal, says so, and says so again at each take-over after a stop (a
// ResizeEvent with the terminal raw again); ends after the second.
int formLikeJob(Pty& pty, int ready) {
  auto t = Terminal::open();
  if (!t.ok() || !(*t)->start(true).ok()) return 1;
  signalReady(ready);
  for (int takes = 0; takes < 2;) {
    for (const Event& e : (*t)->waitEvents()) {
      if (!std::holds_alternative<ResizeEvent>(e)) continue;
      termios raw{};
      ::tcgetattr(pty.slave, &raw);
      if (raw.c_lflag & (ECHO | ICANON | ISIG)) return 3;
      signalReady(ready);
      ++takes;
    }
  }
  return 0;
}

bool readyWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, ms) == 1 && ::read(fd, &byte, 1) == 1;
}

TEST(JobControl, ContinuedInTheBackgroundItStopsItselfUntilTheForeground) {
  // `bg` after a suspend: the job must not read or draw while the shell has the terminal, and
  // must count as stopped there (SIGTTOU) so that `fg` continues it; then the form comes back.
  Pty pty;
  const int result = runJob(
      pty, [&](int ready) { return formLikeJob(pty, ready); },
      [&](pid_t job, int ready) {
        if (!readyWithin(ready, 5000)) return 10;
        ::kill(job, SIGTSTP);
        if (jobState(job, 3000) != std::pair<char, int>{'T', SIGTSTP}) return 11;
        ::tcsetpgrp(pty.slave, ::getpgrp());  // the shell takes the terminal
        ::kill(job, SIGCONT);                 // bg
        if (jobState(job, 3000) != std::pair<char, int>{'T', SIGTTOU}) return 12;
        if (readyWithin(ready, 0)) return 13;  // nothing taken in the background
        ::tcsetpgrp(pty.slave, job);           // fg
        ::kill(-job, SIGCONT);
        if (!readyWithin(ready, 3000)) return 14;
        ::kill(job, SIGTSTP);  // once more, stopped and continued in the foreground
        if (jobState(job, 3000) != std::pair<char, int>{'T', SIGTSTP}) return 15;
        ::kill(-job, SIGCONT);
        if (!readyWithin(ready, 3000)) return 16;
        return jobState(job, 3000) == std::pair<char, int>{'X', 0} ? 0 : 17;
      });
  EXPECT_EQ(result, 0);
}

TEST(JobControl, AContinueBeforeTheProgramsOwnStopCancelsIt) {
  // The job's give-back is slow (its output stopped): the shell has seen the job stopped and
  // continued it (`fg`) before the program's own stop. That stop must not happen, and the form
  // must come back.
  Pty pty;
  const int result = runJob(
      pty, [&](int ready) { return formLikeJob(pty, ready); },
      [&](pid_t job, int ready) {
        if (!readyWithin(ready, 5000)) return 10;
        ::tcflow(pty.slave, TCOOFF);
        ::kill(-job, SIGTSTP);
        ::usleep(200 * 1000);  // the give-back waits for the terminal
        ::kill(-job, SIGCONT);
        ::tcflow(pty.slave, TCOON);
        if (jobState(job, 2500).first == 'T') return 11;
        if (!readyWithin(ready, 3000)) return 12;
        ::kill(job, SIGTSTP);  // and a stop with no continue stops as ever
        if (jobState(job, 3000) != std::pair<char, int>{'T', SIGTSTP}) return 13;
        ::kill(-job, SIGCONT);
        if (!readyWithin(ready, 3000)) return 14;
        return jobState(job, 3000) == std::pair<char, int>{'X', 0} ? 0 : 15;
      });
  EXPECT_EQ(result, 0);
}

TEST(JobControl, AStopOnATerminalNobodyReadsStopsWithinTheDeadline) {
  // Output held (Ctrl-S, a stalled connection): the give-back waits about a second, then the
  // job stops as SIGTSTP says, and `fg` after the terminal moves again brings the form back.
  Pty pty;
  const int result = runJob(
      pty, [&](int ready) { return formLikeJob(pty, ready); },
      [&](pid_t job, int ready) {
        if (!readyWithin(ready, 5000)) return 10;
        ::tcflow(pty.slave, TCOOFF);
        const auto start = std::chrono::steady_clock::now();
        ::kill(job, SIGTSTP);
        if (jobState(job, 3000) != std::pair<char, int>{'T', SIGTSTP}) return 11;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2500)) return 12;
        ::tcflow(pty.slave, TCOON);
        ::kill(-job, SIGCONT);
        if (!readyWithin(ready, 3000)) return 13;
        ::kill(-job, SIGTERM);
        return 0;
      });
  EXPECT_EQ(result, 0);
}

// Whatever size the terminal claims, the program draws at most kMaxWidth x kMaxHeight.
TEST(TerminalPty, SizesAreClamped) {
  Pty pty;
  Child c = spawnOnPty(pty, [&](int ready) {
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(false).ok()) return 1;
    signalReady(ready);
    for (;;) {
      for (const Event& e : (*t)->waitEvents()) {
        if (!std::holds_alternative<ResizeEvent>(e)) continue;
        Size s = (*t)->size();
        if (s.width != kMaxWidth || s.height != 100) return 2;
        return e == Event(ResizeEvent{kMaxWidth, 100}) ? 0 : 3;
      }
    }
  });
  ASSERT_TRUE(waitReady(c));
  winsize ws{};
  ws.ws_row = 100;
  ws.ws_col = 65535;
  ::ioctl(pty.master, TIOCSWINSZ, &ws);
  pty.drain();
  int status = finish(c);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalPty, KeysResizeAndWake) {
  Pty pty;
  Child c = spawnOnPty(pty, [&](int ready) {
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(true).ok()) return 1;
    signalReady(ready);
    std::vector<Event> got;
    while (got.size() < 4) {
      auto events = (*t)->waitEvents();
      got.insert(got.end(), events.begin(), events.end());
    }
    KeyEvent ctrlC;
    ctrlC.ch = 'c';
    ctrlC.ctrl = true;
    KeyEvent up;
    up.key = Key::Up;
    KeyEvent escape;
    escape.key = Key::Escape;
    if (!(got[0] == Event(ctrlC))) return 2;  // Ctrl-C is a key, not a signal
    if (!(got[1] == Event(up))) return 3;
    if (!(got[2] == Event(escape))) return 4;  // a lone Escape after the short pause
    if (!(got[3] == Event(ResizeEvent{100, 30}))) return 5;
    (*t)->wake();
    if (!(*t)->waitEvents().empty()) return 6;
    return 0;
  });
  ASSERT_TRUE(waitReady(c));
  ASSERT_EQ(::write(pty.master, "\x03\x1b[A\x1b", 5), 5);
  ::usleep(200 * 1000);
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ::ioctl(pty.master, TIOCSWINSZ, &ws);
  // Keep reading what the child writes so that it never blocks on a full terminal.
  std::string written = pty.drain();
  int status = finish(c);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The kernel sends SIGHUP when the terminal goes away, which restores and ends the process; when
// SIGHUP is ignored (nohup) the loop still sees the hang-up instead of spinning on it.
TEST(TerminalPty, ClosedTerminalIsAHangup) {
  Pty pty;
  Child c = spawnOnPty(pty, [&](int ready) {
    ::signal(SIGHUP, SIG_IGN);
    ::close(pty.slave);  // only the one opened as /dev/tty stays
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(true).ok()) return 1;
    signalReady(ready);
    for (int i = 0; i < 100; ++i) {
      for (const Event& e : (*t)->waitEvents()) {
        if (std::holds_alternative<HangupEvent>(e)) return 0;
      }
    }
    return 2;
  });
  ASSERT_TRUE(waitReady(c));
  pty.drain();
  ::close(pty.master);
  pty.master = -1;
  int status = finish(c);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalPty, WriteTellsWhetherTheFrameWentOut) {
  // The loop ends on a terminal that refuses its frames; a write that failed but reported
  // success would have it draw into the void for ever.
  Pty pty;
  Child c = spawnOnPty(pty, [&](int ready) {
    ::signal(SIGHUP, SIG_IGN);
    ::close(pty.slave);
    auto t = Terminal::open();
    if (!t.ok() || !(*t)->start(false).ok()) return 1;
    if (!(*t)->write("frame")) return 2;
    // The hang-up comes with a SIGCONT, after which frames wait for a take-over; held off
    // here, so that the frame meets the gone terminal itself.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    ::pthread_sigmask(SIG_BLOCK, &cont, nullptr);
    signalReady(ready);
    ::usleep(300 * 1000);  // the terminal goes meanwhile
    if ((*t)->write("frame")) return 3;
    return 0;
  });
  ASSERT_TRUE(waitReady(c));
  EXPECT_NE(pty.drain().find("frame"), std::string::npos);
  ::close(pty.master);
  pty.master = -1;
  const int status = finish(c);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalPty, NoControllingTerminal) {
  Pty pty;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Child c = spawnOnPty(
      pty,
      [&](int) {
        auto t = Terminal::open();
        std::string message = t.ok() ? "opened" : t.error().message;
        [[maybe_unused]] auto n = ::write(fds[1], message.data(), message.size());
        return 0;
      },
      false);
  ::close(fds[1]);
  finish(c);
  char buf[256];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
            "open /dev/tty: no such device or address");
}

}  // namespace
}  // namespace term

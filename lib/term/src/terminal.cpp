#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/fd.h"
#include "term/decoder.h"
#include "term/screen_modes.h"

namespace term {
namespace {

constexpr const char* kTtyPath = "/dev/tty";
// Every catchable signal whose default action ends the process: the terminal is given back
// first, then the process dies by the same signal. The crash signals are among them.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL,    SIGABRT, SIGTRAP, SIGSYS};
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// What gives the terminal back and takes it again, kept where a signal handler can use it: fixed
// storage, filled before the change it undoes is made and never touched while a handler may read
// it (the handlers are blocked while it changes). Only one terminal can be taken over at a time,
// so this is process-wide.
constexpr int kMaxUndo = 8;
constexpr size_t kMaxUndoBytes = 256;
constexpr size_t kMaxTakeOverBytes = 1024;

struct UndoStep {
  bool termios = false;  // restore the saved modes; else write the bytes
  size_t length = 0;
  char bytes[kMaxUndoBytes];
};

struct TakenTerminal {
  std::atomic<int> fd{-1};
  termios saved{};
  UndoStep steps[kMaxUndo];
  std::atomic<int> count{0};
  char takeOver[kMaxTakeOverBytes];
  size_t takeOverLength = 0;
  std::atomic<int> wakeFd{-1};
  std::atomic<bool> resized{false};
  // Given back by SIGTSTP and not yet taken again: there is nothing to undo, and the modes to
  // give back are the shell's at the take-over.
  std::atomic<bool> suspended{false};
  // Continued by SIGCONT and not yet taken again: the terminal may be the shell's (a stop by
  // SIGSTOP, `bg`), so nothing is drawn until the loop has taken it in the foreground.
  std::atomic<bool> continued{false};
  // How many SIGCONTs came, for a stop to know whether one came after it was sent.
  std::atomic<unsigned> continues{0};

  bool ours() const { return !suspended.load() && !continued.load(); }
};

TakenTerminal gTaken;

#ifdef MIRTH_TEST_HOOKS
// How long a stop waits after the give-back, for tests of a continue that comes first.
long gGiveBackDelayMs = 0;
#endif
struct sigaction gPreviousFatal[std::size(kFatalSignals)];
bool gFatalInstalled[std::size(kFatalSignals)] = {};
struct sigaction gPreviousJob[std::size(kJobSignals)];
bool gJobInstalled[std::size(kJobSignals)] = {};
std::terminate_handler gPreviousTerminate = nullptr;

// The crash handlers run on a stack of their own: a stack overflow leaves none to run on.
alignas(16) char gAltStack[64 * 1024];
stack_t gPreviousAltStack{};

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kFatalSignals) sigaddset(&set, s);
  for (int s : kJobSignals) sigaddset(&set, s);
  return set;
}

// Keeps every handler of ours away while the state they read changes.
class BlockHandlers {
 public:
  BlockHandlers() {
    sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~BlockHandlers() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockHandlers(const BlockHandlers&) = delete;
  BlockHandlers& operator=(const BlockHandlers&) = delete;

 private:
  sigset_t previous_;
};

// How long giving the terminal back (or taking it again) may wait for a terminal that nobody
// reads (a stalled remote connection, output stopped with Ctrl-S): after that the rest is dropped,
// and a signal that asked for the give-back ends or stops the process as it says.
constexpr long long kGiveBackPatienceNs = 1'000'000'000;
constexpr long long kNoDeadline = -1;

long long monotonicNs() {  // async-signal-safe
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Async-signal-safe: write() until done, retried on EINTR and, as the terminal's descriptor does
// not block, after waiting for room, until `deadline` (CLOCK_MONOTONIC, in ns) where one is given.
// A terminal that has gone (hang-up, error) fails at once. A frame (`frame` set) is written only
// while the terminal is ours, each piece with the handlers held off: a suspend cannot come
// between that look and the write, so nothing is drawn over the shell after `bg`. The rest of a
// frame cut off so is not needed, the frame after the take-over draws everything.
bool writeAll(int fd, const char* data, size_t length, bool frame = false,
              long long deadline = kNoDeadline) {
  while (length > 0) {
    ssize_t n;
    if (frame) {
      BlockHandlers blocked;
      if (!gTaken.ours()) return true;
      n = ::write(fd, data, length);
    } else {
      n = ::write(fd, data, length);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      int waitMs = -1;
      if (deadline != kNoDeadline) {
        const long long left = deadline - monotonicNs();
        if (left <= 0) {
          errno = ETIMEDOUT;
          return false;
        }
        waitMs = static_cast<int>((left + 999'999) / 1'000'000);
      }
      pollfd room{fd, POLLOUT, 0};
      const int ready = ::poll(&room, 1, waitMs);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        errno = EIO;
        return false;
      }
      continue;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void wakeLoop() {
  int fd = gTaken.wakeFd.load();
  if (fd >= 0) {
    char byte = 'w';
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
}

// Raw mode: no echo, no line editing, no signal keys, no output processing (the cursor moves
// only where we say; LF is a line down). Async-signal-safe.
termios rawModes(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool setModes(int fd, const termios& modes) {
  for (;;) {
    if (::tcsetattr(fd, TCSANOW, &modes) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool inForeground(int fd) {
  pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

// Runs the undo steps, newest first. The bytes of neighbouring steps go out together, so the
// terminal gets the whole give-back in one write (the modes are restored after it, being the
// first step taken). Async-signal-safe; running it twice does no harm.
void runUndo() {
  int fd = gTaken.fd.load();
  int count = gTaken.count.load();
  if (fd < 0) return;
  const long long deadline = monotonicNs() + kGiveBackPatienceNs;
  char bytes[kMaxUndo * kMaxUndoBytes];
  size_t length = 0;
  for (int i = count - 1; i >= 0; --i) {
    const UndoStep& step = gTaken.steps[i];
    if (step.termios) {
      writeAll(fd, bytes, length, false, deadline);
      length = 0;
      setModes(fd, gTaken.saved);
    } else {
      std::memcpy(bytes + length, step.bytes, step.length);
      length += step.length;
    }
  }
  writeAll(fd, bytes, length, false, deadline);
}

// Ends the process by `sig` with its default action, as soon as the handler returns.
void dieBy(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void onFatalSignal(int sig) {
  int savedErrno = errno;
  if (!gTaken.suspended.load()) runUndo();
  // A fault returns to the faulting instruction, which faults again under the default action;
  // a sent signal is raised again. Either way the process ends by this signal.
  dieBy(sig);
  errno = savedErrno;
}

void onWinch(int) {
  int savedErrno = errno;
  gTaken.resized.store(true);
  wakeLoop();
  errno = savedErrno;
}

// Takes the terminal again after a suspend or a stop, in the foreground, and has the loop draw
// everything anew. Called with the handlers held off.
void takeAgain() {
  int fd = gTaken.fd.load();
  if (fd < 0) return;
  if (gTaken.suspended.load()) {
    // The shell may have changed the modes meanwhile (stty); those are the ones to give back.
    termios now{};
    if (::tcgetattr(fd, &now) == 0) gTaken.saved = now;
  }
  setModes(fd, rawModes(gTaken.saved));
  // With the handlers held off: a terminal nobody reads must not keep them off for good.
  writeAll(fd, gTaken.takeOver, gTaken.takeOverLength, false, monotonicNs() + kGiveBackPatienceNs);
  gTaken.suspended.store(false);
  gTaken.continued.store(false);
  gTaken.resized.store(true);
  wakeLoop();
}

// Stops the process by `sig` (a stop signal, blocked in its own handler) as its default action
// does, unless a SIGCONT came since the handler began (`continuesBefore` is the count of them
// then). The give-back before this may have taken a while (a loaded machine, a slow terminal),
// and the shell may have seen the job stopped and continued it meanwhile: `sh -c 'mirth-lantern
// add'` as one job, stopped by `kill -TSTP -PGID`, has its shell stopped at once and continued by
// `fg` before our own stop; stopping then would leave the job stopped behind the shell's prompt.
// SIGCONT's handler is not held off in here, so it counts each continue at once. Its pending
// flag cannot tell: making a stop pending discards a pending SIGCONT. The stop is made pending
// first and the count looked at after; a SIGCONT coming later discards the pending stop itself,
// so none slips through.
void stopUnlessContinued(int sig, unsigned continuesBefore) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  if (gTaken.continues.load() != continuesBefore) {
    // Setting a pending signal to be ignored discards it; the caller puts its handler back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(sig, &ignore, nullptr);
    return;
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // stops here; continues once SIGCONT comes
}

// SIGTSTP: the terminal is given back exactly as at the end of the run, then the process stops
// as the signal meant. The loop takes it again once it runs in the foreground, also when no
// stop happened (the kernel drops the stop of an orphaned process group, or a continue came
// first): the program goes on reading, so the terminal must not stay cooked and echoing.
void onStop(int sig) {
  int savedErrno = errno;
  const unsigned continuesBefore = gTaken.continues.load();
  if (!gTaken.suspended.load()) runUndo();
#ifdef MIRTH_TEST_HOOKS
  if (gGiveBackDelayMs > 0) {
    timespec delay{gGiveBackDelayMs / 1000, gGiveBackDelayMs % 1000 * 1'000'000};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
  }
#endif
  gTaken.suspended.store(true);
  struct sigaction ours {};
  ::sigaction(sig, nullptr, &ours);
  stopUnlessContinued(sig, continuesBefore);
  ::sigaction(sig, &ours, nullptr);
  wakeLoop();
  errno = savedErrno;
}

// SIGCONT, after SIGTSTP or a SIGSTOP, in the foreground (`fg`) or not (`bg`): the loop sorts it
// out, since waiting for the foreground is no work for a handler.
void onContinue(int) {
  int savedErrno = errno;
  gTaken.continues.fetch_add(1);
  gTaken.continued.store(true);
  wakeLoop();
  errno = savedErrno;
}

// An exception nobody caught ends the process without unwinding: give the terminal back first.
[[noreturn]] void onTerminate() {
  if (!gTaken.suspended.load()) runUndo();
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

// So does exit() called while the terminal is taken.
void atExit() {
  if (gTaken.count.load() > 0 && !gTaken.suspended.load()) runUndo();
}

bool pushUndo(std::string_view bytes, bool termios = false) {
  int i = gTaken.count.load();
  if (i >= kMaxUndo || bytes.size() > kMaxUndoBytes) return false;
  UndoStep& step = gTaken.steps[i];
  step.termios = termios;
  if (!bytes.empty()) std::memcpy(step.bytes, bytes.data(), bytes.size());
  step.length = bytes.size();
  gTaken.count.store(i + 1);
  return true;
}

void installHandlers() {
  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  ::sigaltstack(&stack, &gPreviousAltStack);

  struct sigaction action {};
  action.sa_mask = handledSignals();
  action.sa_flags = SA_ONSTACK;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    action.sa_handler = onFatalSignal;
    ::sigaction(kFatalSignals[i], nullptr, &gPreviousFatal[i]);
    // A signal the process was told to ignore (nohup, a background job) stays ignored.
    gFatalInstalled[i] = gPreviousFatal[i].sa_handler != SIG_IGN;
    if (gFatalInstalled[i]) ::sigaction(kFatalSignals[i], &action, nullptr);
  }
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  for (size_t i = 0; i < std::size(kJobSignals); ++i) {
    int sig = kJobSignals[i];
    action.sa_handler = sig == SIGTSTP ? onStop : sig == SIGCONT ? onContinue : onWinch;
    // A continue must be heard while a stop is under way (see stopUnlessContinued).
    action.sa_mask = handledSignals();
    if (sig == SIGTSTP) sigdelset(&action.sa_mask, SIGCONT);
    ::sigaction(sig, nullptr, &gPreviousJob[i]);
    // Without job control (SIGTSTP ignored by the parent) there is no suspending either.
    gJobInstalled[i] = !(sig == SIGTSTP && gPreviousJob[i].sa_handler == SIG_IGN);
    if (gJobInstalled[i]) ::sigaction(sig, &action, nullptr);
  }
  gPreviousTerminate = std::set_terminate(onTerminate);
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(atExit) == 0;
}

void removeHandlers() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (gFatalInstalled[i]) ::sigaction(kFatalSignals[i], &gPreviousFatal[i], nullptr);
    gFatalInstalled[i] = false;
  }
  for (size_t i = 0; i < std::size(kJobSignals); ++i) {
    if (gJobInstalled[i]) ::sigaction(kJobSignals[i], &gPreviousJob[i], nullptr);
    gJobInstalled[i] = false;
  }
  std::set_terminate(gPreviousTerminate);
  gPreviousTerminate = nullptr;
  ::sigaltstack(&gPreviousAltStack, nullptr);
}

// In the background (started with `&`, or continued by `bg`), wait for the foreground as any job
// that touches the terminal does: its process group stopped by SIGTTOU until `fg` continues it,
// so the shell counts it as stopped and `fg` sends that SIGCONT. tcdrain() is asked for the stop
// because the kernel refuses it to a background job, and decides and stops in one step: a `fg`
// between a look at the foreground group and a stop of our own would be missed. Where SIGTTOU
// does not stop the process (ignored, blocked, or dropped in an orphaned process group), look
// again every tenth of a second. False when woken through `wakeFd` before that.
bool waitForForeground(int fd, int wakeFd) {
  while (!inForeground(fd)) {
    struct sigaction ttou {};
    ::sigaction(SIGTTOU, nullptr, &ttou);
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (ttou.sa_handler == SIG_DFL && !sigismember(&mask, SIGTTOU)) {
      while (::tcdrain(fd) != 0 && errno == EINTR) {
      }
    }
    if (inForeground(fd)) break;
    pollfd wake{wakeFd, POLLIN, 0};
    if (::poll(&wake, 1, 100) > 0) return false;
  }
  return true;
}
}  // namespace

struct Terminal::Impl {
  Description description;
  base::Fd fd;
  base::Fd wakeRead;
  base::Fd wakeWrite;
  bool asciiOnly = false;
  bool started = false;
  bool hungUp = false;
  Decoder decoder;

  explicit Impl(Description d) : description(std::move(d)), decoder(&description) {}
};

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() { restore(); }

base::Result<std::unique_ptr<Terminal>> Terminal::open() {
  const char* termName = std::getenv("TERM");
  auto description = findDescription(termName ? termName : "");
  if (!description.ok()) return description.error();
  const std::string locale = localeFromEnvironment();
  if (!charsetSupported(locale)) return base::Error{"character set not supported"};

  auto impl = std::make_unique<Impl>(std::move(*description));
  impl->asciiOnly = term::asciiOnly(locale);
  // Our own open file description, so not blocking changes nothing for the shell: a read that a
  // stop interrupted must come back to the loop, not block where a wake-up is due.
  impl->fd.reset(
      base::retryOnEintr([] { return ::open(kTtyPath, O_RDWR | O_CLOEXEC | O_NONBLOCK); }));
  if (!impl->fd) return base::sysError("open", kTtyPath, errno);
  termios modes{};
  if (::tcgetattr(impl->fd.get(), &modes) != 0) return base::sysError("tcgetattr", kTtyPath, errno);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::sysError("pipe", "for waking the terminal loop", errno);
  }
  impl->wakeRead.reset(pipeFds[0]);
  impl->wakeWrite.reset(pipeFds[1]);
  return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

base::Result<void> Terminal::start(bool mouse) {
  Impl& t = *impl_;
  if (t.started) return {};
  if (gTaken.count.load() > 0 || gTaken.fd.load() >= 0) {
    return base::Error{"start /dev/tty: the terminal is already taken over"};
  }
  const int fd = t.fd.get();
  waitForForeground(fd, -1);
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return base::sysError("tcgetattr", kTtyPath, errno);

  const Description& d = t.description;
  // In a US-ASCII locale lines are drawn through the line-drawing set: designated at take-over
  // (enacs, which terminals switching it by SO and SI need) and left on giving back, since sgr0
  // need not leave it.
  bool lineDrawing = t.asciiOnly && d.has(Cap::EnterAcsMode);
  const ScreenModes modes = screenModes(d, mouse, lineDrawing);
  std::string takeOver;
  struct Step {
    std::string doBytes, undoBytes;
  } steps[] = {{modes.takeOver, modes.giveBack}};

#ifdef MIRTH_TEST_HOOKS
  if (const char* delay = std::getenv("MIRTH_TEST_GIVE_BACK_DELAY_MS")) {
    gGiveBackDelayMs = std::atol(delay);
  }
#endif
  {
    BlockHandlers blocked;
    gTaken.saved = saved;
    gTaken.resized.store(false);
    gTaken.suspended.store(false);
    gTaken.continued.store(false);
    gTaken.takeOverLength = 0;
    gTaken.wakeFd.store(t.wakeWrite.get());
    gTaken.fd.store(fd);
    installHandlers();
    t.started = true;
    pushUndo({}, true);
  }
  if (!setModes(fd, rawModes(saved))) {
    int err = errno;
    restore();
    return base::sysError("tcsetattr", kTtyPath, err);
  }
  for (const Step& step : steps) {
    // A step too long for the storage of the handlers is not taken at all, so nothing is left
    // undone and a resume takes again exactly what was taken.
    if (step.doBytes.size() > kMaxTakeOverBytes - takeOver.size()) continue;
    if (!step.undoBytes.empty()) {
      BlockHandlers blocked;
      if (!pushUndo(step.undoBytes)) continue;
    }
    takeOver += step.doBytes;
  }
  {
    BlockHandlers blocked;
    std::memcpy(gTaken.takeOver, takeOver.data(), takeOver.size());
    gTaken.takeOverLength = takeOver.size();
  }
  if (!writeAll(fd, takeOver.data(), takeOver.size())) {
    int err = errno;
    restore();
    return base::sysError("write", kTtyPath, err);
  }
  return {};
}

void Terminal::restore() {
  if (!impl_ || !impl_->started) return;
  BlockHandlers blocked;
  // Already given back by a suspend that no resume followed (the job went on in the background).
  if (!gTaken.suspended.load()) runUndo();
  removeHandlers();
  gTaken.wakeFd.store(-1);
  gTaken.count.store(0);
  gTaken.fd.store(-1);
  gTaken.suspended.store(false);
  gTaken.continued.store(false);
  impl_->started = false;
}

const Description& Terminal::description() const { return impl_->description; }

Size Terminal::size() const {
  winsize ws{};
  if (::ioctl(impl_->fd.get(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return {std::min<int>(ws.ws_col, kMaxWidth), std::min<int>(ws.ws_row, kMaxHeight)};
  }
  return {80, 24};
}

bool Terminal::asciiOnly() const { return impl_->asciiOnly; }

bool Terminal::write(std::string_view bytes) {
  return writeAll(impl_->fd.get(), bytes.data(), bytes.size(), impl_->started);
}

void Terminal::wake() {
  char byte = 'w';
  [[maybe_unused]] ssize_t n = ::write(impl_->wakeWrite.get(), &byte, 1);
}

std::vector<Event> Terminal::waitEvents() {
  Impl& t = *impl_;
  std::vector<Event> out;
  if (t.hungUp) {
    out.emplace_back(std::in_place_type<HangupEvent>);
    return out;
  }
  auto hangUp = [&] {
    t.decoder.timeout(out);
    out.emplace_back(std::in_place_type<HangupEvent>);
    t.hungUp = true;
  };
  for (;;) {
    // After a suspend or a stop the terminal is taken again here, in the foreground; until then
    // it is not read either.
    bool ours = !t.started || gTaken.ours();
    if (!ours && waitForForeground(t.fd.get(), t.wakeRead.get())) {
      BlockHandlers blocked;
      if (!gTaken.ours() && inForeground(t.fd.get())) takeAgain();
      ours = gTaken.ours();
    }
    pollfd fds[2] = {{t.wakeRead.get(), POLLIN, 0}, {ours ? t.fd.get() : -1, POLLIN, 0}};
    int timeout = t.decoder.pending() ? kEscapeTimeoutMs : -1;
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      hangUp();
      return out;
    }
    if (ready == 0) {
      t.decoder.timeout(out);
      if (!out.empty()) return out;
      continue;
    }
    bool woken = false;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(t.wakeRead.get(), drain, sizeof drain) > 0) {
      }
      woken = true;
      if (gTaken.resized.exchange(false)) {
        Size s = size();
        out.emplace_back(ResizeEvent{s.width, s.height});
      }
    }
    if (fds[1].revents & POLLIN) {
      char buffer[4096];
      ssize_t n = ::read(t.fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        t.decoder.feed(std::string_view(buffer, static_cast<size_t>(n)), out);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        hangUp();  // end of file, EIO: the terminal is gone
        return out;
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      hangUp();
      return out;
    }
    if (!out.empty() || woken) return out;
  }
}

}  // namespace term

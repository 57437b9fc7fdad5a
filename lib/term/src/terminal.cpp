#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "term/decoder.h"

namespace term {
namespace {

constexpr const char* kTtyPath = "/dev/tty";
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1000l";
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// What gives the terminal back, kept where a signal handler can use it: fixed storage, filled
// before the change it undoes is made and never touched while a handler may read it. Only one
// terminal can be taken over at a time, so this is process-wide.
constexpr int kMaxUndo = 8;
constexpr size_t kMaxUndoBytes = 256;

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
  std::atomic<int> wakeFd{-1};
  std::atomic<bool> resized{false};
};

TakenTerminal gTaken;
struct sigaction gPreviousFatal[std::size(kFatalSignals)];
bool gFatalInstalled[std::size(kFatalSignals)] = {};
struct sigaction gPreviousWinch;
std::terminate_handler gPreviousTerminate = nullptr;

// Async-signal-safe: write() until done, retried on EINTR.
bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Runs the undo steps, newest first. Async-signal-safe; running it twice does no harm.
void runUndo() {
  int fd = gTaken.fd.load();
  int count = gTaken.count.load();
  if (fd < 0) return;
  for (int i = count - 1; i >= 0; --i) {
    const UndoStep& step = gTaken.steps[i];
    if (step.termios) {
      while (::tcsetattr(fd, TCSANOW, &gTaken.saved) != 0 && errno == EINTR) {
      }
    } else {
      writeAll(fd, step.bytes, step.length);
    }
  }
}

void onFatalSignal(int sig) {
  int savedErrno = errno;
  runUndo();
  // Die the way the signal meant: default action, delivered as soon as the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  errno = savedErrno;
}

void onWinch(int) {
  int savedErrno = errno;
  gTaken.resized.store(true);
  int fd = gTaken.wakeFd.load();
  if (fd >= 0) {
    char byte = 'w';
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

// An exception nobody caught ends the process without unwinding: give the terminal back first.
[[noreturn]] void onTerminate() {
  runUndo();
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

// So does exit() called while the terminal is taken.
void atExit() {
  if (gTaken.count.load() > 0) runUndo();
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
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
    ::sigaction(kFatalSignals[i], nullptr, &gPreviousFatal[i]);
    // A signal the process was told to ignore (nohup, a background job) stays ignored.
    gFatalInstalled[i] = gPreviousFatal[i].sa_handler != SIG_IGN;
    if (gFatalInstalled[i]) ::sigaction(kFatalSignals[i], &action, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = onWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &gPreviousWinch);
  gPreviousTerminate = std::set_terminate(onTerminate);
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(atExit) == 0;
}

void removeHandlers() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (gFatalInstalled[i]) ::sigaction(kFatalSignals[i], &gPreviousFatal[i], nullptr);
    gFatalInstalled[i] = false;
  }
  ::sigaction(SIGWINCH, &gPreviousWinch, nullptr);
  std::set_terminate(gPreviousTerminate);
  gPreviousTerminate = nullptr;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

bool charsetSupported(std::string_view locale) {
  locale = locale.substr(0, locale.find('@'));
  if (locale == "C" || locale == "POSIX") return true;
  size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return true;
  std::string_view charset = locale.substr(dot + 1);
  for (std::string_view ok : {"utf-8", "utf8", "us-ascii", "ascii", "iso646"}) {
    if (equalsIgnoringCase(charset, ok)) return true;
  }
  return false;
}

struct Terminal::Impl {
  Description description;
  int fd = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  bool started = false;
  bool hungUp = false;
  Decoder decoder;

  explicit Impl(Description d) : description(std::move(d)), decoder(&description) {}
  ~Impl() {
    for (int f : {fd, wakeRead, wakeWrite}) {
      if (f >= 0) ::close(f);
    }
  }
};

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() { restore(); }

base::Result<std::unique_ptr<Terminal>> Terminal::open() {
  const char* termName = std::getenv("TERM");
  auto description = findDescription(termName ? termName : "");
  if (!description.ok()) return description.error();
  if (!charsetSupported(localeFromEnvironment())) return base::Error{"character set not supported"};

  auto impl = std::make_unique<Impl>(std::move(*description));
  impl->fd = base::retryOnEintr([] { return ::open(kTtyPath, O_RDWR | O_CLOEXEC); });
  if (impl->fd < 0) return base::sysError("open", kTtyPath, errno);
  termios modes{};
  if (::tcgetattr(impl->fd, &modes) != 0) return base::sysError("tcgetattr", kTtyPath, errno);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::sysError("pipe", "for waking the terminal loop", errno);
  }
  impl->wakeRead = pipeFds[0];
  impl->wakeWrite = pipeFds[1];
  return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

base::Result<void> Terminal::start(bool mouse) {
  Impl& t = *impl_;
  if (t.started) return {};
  if (gTaken.count.load() > 0 || gTaken.fd.load() >= 0) {
    return base::Error{"start /dev/tty: the terminal is already taken over"};
  }
  termios saved{};
  if (::tcgetattr(t.fd, &saved) != 0) return base::sysError("tcgetattr", kTtyPath, errno);

  const Description& d = t.description;
  bool withMouse = mouse && d.has(Cap::KeyMouse);
  // The undo steps are stacked so that giving back runs: cursor shown, attributes reset, screen
  // cleared, alternate screen left, keypad and mouse off, modes restored.
  std::string takeOver;
  std::string drawnUndo = d.get(Cap::ExitAttributes) + d.get(Cap::ClearScreen);
  struct Step {
    std::string doBytes, undoBytes;
  } steps[] = {
      {withMouse ? kMouseOn : "", withMouse ? kMouseOff : ""},
      {d.get(Cap::KeypadXmit), d.get(Cap::KeypadLocal)},
      {d.get(Cap::EnterCaMode), d.get(Cap::ExitCaMode)},
      {"", drawnUndo},
      {d.get(Cap::CursorInvisible), d.get(Cap::CursorNormal)},
      {d.get(Cap::ClearScreen), ""},
  };

  gTaken.saved = saved;
  gTaken.resized.store(false);
  gTaken.wakeFd.store(t.wakeWrite);
  gTaken.fd.store(t.fd);
  installHandlers();
  t.started = true;

  termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Output processing off too: the cursor must move only where we say (LF is a line down).
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  pushUndo({}, true);
  if (base::retryOnEintr([&] { return ::tcsetattr(t.fd, TCSANOW, &raw); }) != 0) {
    int err = errno;
    restore();
    return base::sysError("tcsetattr", kTtyPath, err);
  }
  for (const Step& step : steps) {
    // A string too long for the undo storage is not used at all, so nothing is left undone.
    if (!step.undoBytes.empty() && !pushUndo(step.undoBytes)) continue;
    takeOver += step.doBytes;
  }
  if (!writeAll(t.fd, takeOver.data(), takeOver.size())) {
    int err = errno;
    restore();
    return base::sysError("write", kTtyPath, err);
  }
  return {};
}

void Terminal::restore() {
  if (!impl_ || !impl_->started) return;
  runUndo();
  removeHandlers();
  gTaken.wakeFd.store(-1);
  gTaken.count.store(0);
  gTaken.fd.store(-1);
  impl_->started = false;
}

const Description& Terminal::description() const { return impl_->description; }

Size Terminal::size() const {
  winsize ws{};
  if (::ioctl(impl_->fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return {ws.ws_col, ws.ws_row};
  }
  return {80, 24};
}

bool Terminal::write(std::string_view bytes) {
  return writeAll(impl_->fd, bytes.data(), bytes.size());
}

void Terminal::wake() {
  char byte = 'w';
  [[maybe_unused]] ssize_t n = ::write(impl_->wakeWrite, &byte, 1);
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
    pollfd fds[2] = {{t.fd, POLLIN, 0}, {t.wakeRead, POLLIN, 0}};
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
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(t.wakeRead, drain, sizeof drain) > 0) {
      }
      woken = true;
      if (gTaken.resized.exchange(false)) {
        Size s = size();
        out.emplace_back(ResizeEvent{s.width, s.height});
      }
    }
    if (fds[0].revents & POLLIN) {
      char buffer[4096];
      ssize_t n = ::read(t.fd, buffer, sizeof buffer);
      if (n > 0) {
        t.decoder.feed(std::string_view(buffer, static_cast<size_t>(n)), out);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        hangUp();  // end of file, EIO: the terminal is gone
        return out;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      hangUp();
      return out;
    }
    if (!out.empty() || woken) return out;
  }
}

}  // namespace term

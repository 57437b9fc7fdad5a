// The form's bytes on the terminal beside what a user would run instead, each program run the
// same way on a pseudo-terminal of its own (TERM=xterm-256color, a UTF-8 locale, a fresh HOME):
//   - the first frame at 80x24 and at 200x60 (everything sent until the program is quiet,
//     the take-over included);
//   - a resize from 200x60 to 120x40;
//   - the give-back after the closing key: its writes (counted with strace where it is
//     installed) and bytes.
// The peers are dialog, with a form of the same four fields, and whiptail, with one input box.
// `peers_bench [path-to-mirth-lantern]` (or MIRTH_BINARY).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Peer {
  const char* name;
  std::vector<std::string> argv;
  std::string close;          // the key that ends it
  bool drawsOnStdout = true;  // else its standard output (the values) goes to /dev/null
};

struct Figures {
  size_t first = 0;
  size_t resize = 0;
  size_t giveBackBytes = 0;
  int giveBackWrites = -1;  // -1: not counted
  bool ran = false;
};

// Reads what the program sends until it has been quiet for `quietMs`.
size_t drain(int fd, int quietMs) {
  size_t total = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) break;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

void setSize(int fd, int width, int height) {
  winsize size{static_cast<unsigned short>(height), static_cast<unsigned short>(width), 0, 0};
  ioctl(fd, TIOCSWINSZ, &size);
}

bool haveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

double now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// The writes to the terminal in strace's log (-ttt -y) made at or after `since`.
int terminalWritesSince(const std::string& log, double since) {
  std::ifstream in(log);
  std::string line;
  int writes = 0;
  while (std::getline(in, line)) {
    size_t call = line.find(" write(");
    if (call == std::string::npos) continue;
    size_t fd = line.find('<', call);
    if (fd == std::string::npos) continue;
    std::string path = line.substr(fd + 1, 9);
    if (path.rfind("/dev/tty", 0) != 0 && path.rfind("/dev/pts/", 0) != 0) continue;
    size_t stamp = line.find(' ');
    if (stamp == std::string::npos || std::strtod(line.c_str() + stamp + 1, nullptr) < since) {
      continue;
    }
    ++writes;
  }
  return writes;
}

// One run: the first frame at `width` x `height`, then (`resize`) 120x40, then the close.
Figures run(const Peer& peer, int width, int height, bool resize, bool trace) {
  Figures f;
  char home[] = "/tmp/peers-bench-XXXXXX";
  if (!mkdtemp(home)) return f;
  std::string log = std::string(home) + "/trace";
  std::vector<std::string> argv;
  if (trace) {
    argv = {"strace",      "-f", "-qq",         "-ttt", "-y", "-e",
            "trace=write", "-e", "signal=none", "-o",   log};
  }
  argv.insert(argv.end(), peer.argv.begin(), peer.argv.end());
  int master = -1;
  winsize size{static_cast<unsigned short>(height), static_cast<unsigned short>(width), 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return f;
  if (pid == 0) {
    setenv("HOME", home, 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("ESCDELAY", "25", 1);  // curses programs wait this long to take Escape as a key
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);  // what dialog and whiptail leave there is no part of the screen
    if (!peer.drawsOnStdout) dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  f.first = drain(master, 700);
  f.ran = f.first > 0;
  if (resize) {
    setSize(master, 120, 40);
    f.resize = drain(master, 700);
  }
  double closing = now();
  (void)!write(master, peer.close.data(), peer.close.size());
  f.giveBackBytes = drain(master, 700);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (trace) f.giveBackWrites = terminalWritesSince(log, closing);
  std::string cleanup = std::string("rm -rf ") + home;
  (void)!std::system(cleanup.c_str());
  return f;
}

std::vector<std::string> dialogForm() {
  std::vector<std::string> argv = {"dialog", "--title", "define database", "--form", "", "0",
                                   "0",      "0"};
  const char* labels[] = {"hostname", "databaseName", "username", "password"};
  for (int i = 0; i < 4; ++i) {
    std::string row = std::to_string(1 + 2 * i);
    argv.insert(argv.end(), {labels[i], row, "1", "", row, "15", "63", "0"});
  }
  return argv;
}

}  // namespace

int main(int argc, char** argv) {
  const char* binary = argc > 1 ? argv[1] : std::getenv("MIRTH_BINARY");
  if (!binary || !*binary) {
    std::printf("give the path of mirth-lantern (argument or MIRTH_BINARY)\n");
    return 1;
  }
  const bool trace = haveStrace();
  const Peer peers[] = {
      {"mirth-lantern", {binary, "add"}, "\x03", false},
      {"dialog", dialogForm(), "\x1b"},
      {"whiptail",
       {"whiptail", "--title", "define database", "--inputbox", "hostname", "0", "0"},
       "\x1b"},
  };
  std::printf("%-14s %14s %14s %22s %18s\n", "bytes", "first 80x24", "first 200x60",
              "resize 200x60->120x40", "give-back");
  for (const Peer& peer : peers) {
    Figures small = run(peer, 80, 24, false, trace);
    Figures large = run(peer, 200, 60, true, false);
    if (!small.ran) {
      std::printf("%-14s not run (not installed?)\n", peer.name);
      continue;
    }
    char giveBack[64];
    if (small.giveBackWrites >= 0) {
      std::snprintf(giveBack, sizeof giveBack, "%d writes, %zu", small.giveBackWrites,
                    small.giveBackBytes);
    } else {
      std::snprintf(giveBack, sizeof giveBack, "%zu (no strace)", small.giveBackBytes);
    }
    std::printf("%-14s %14zu %14zu %22zu %18s\n", peer.name, small.first, large.first, large.resize,
                giveBack);
  }
  return 0;
}

// Prints what the form costs the terminal and the machine:
//   - bytes and writes of the first frame of an 80x24 form (goal: one write, at most 8 KiB);
//   - bytes and writes for each character typed at the end of a field (goal: one write of at
//     most 64 bytes);
//   - the time of a key in a field of 100 and of 100,000 characters (goal: about the same);
//   - CPU time of the real program while nobody types for 5 seconds (goal: none).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "cmd/db_form.h"
#include "term/description.h"
#include "ui/application.h"
#include "ui/form.h"
#include "ui/text.h"

namespace {

// A terminal that replays a script of event batches and counts what is written.
class ScriptedTerminal : public ui::Backend {
 public:
  explicit ScriptedTerminal(std::deque<std::vector<term::Event>> script)
      : description_(*term::findDescription("xterm-256color")), script_(std::move(script)) {}
  const term::Description& description() const override { return description_; }
  term::Size size() const override { return {80, 24}; }
  bool write(std::string_view bytes) override {
    writes.push_back(bytes.size());
    return true;
  }
  std::vector<term::Event> waitEvents() override {
    if (script_.empty()) return {term::HangupEvent{}};
    auto batch = std::move(script_.front());
    script_.pop_front();
    return batch;
  }
  void wake() override {}

  std::vector<size_t> writes;

 private:
  term::Description description_;
  std::deque<std::vector<term::Event>> script_;
};

struct DbForm {
  ui::Application app;
  ui::Form form;
  DbForm() {
    auto stop = [this] { app.stop(); };
    cmd::buildDbForm(form, stop, stop);
    app.setRoot(form);
    app.enableMouse(true);
  }
};

term::KeyEvent typed(char32_t c) {
  term::KeyEvent k;
  k.ch = c;
  base::appendUtf8(k.text, c);
  return k;
}

term::KeyEvent named(term::Key key) {
  term::KeyEvent k;
  k.key = key;
  return k;
}

void frames() {
  DbForm f;
  std::deque<std::vector<term::Event>> script;
  const std::string text = "db.example.com";
  for (char c : text) script.push_back({typed(static_cast<char32_t>(c))});
  ScriptedTerminal t(script);
  f.app.run(t);
  std::printf("first frame 80x24: %zu bytes in 1 write (goal <= 8192)\n", t.writes.at(0));
  size_t most = 0, total = 0;
  for (size_t i = 1; i < t.writes.size(); ++i) {
    most = std::max(most, t.writes[i]);
    total += t.writes[i];
  }
  size_t chars = text.size();
  std::printf(
      "typed at the end of a field: %zu characters, %zu writes, %.1f bytes on average, "
      "%zu at most (goal: 1 write <= 64 bytes each)\n",
      chars, t.writes.size() - 1, static_cast<double>(total) / static_cast<double>(chars), most);
}

// Nanoseconds per key (handled, drawn, diffed) in a field holding `length` characters, with the
// insertion point at the end or in the middle.
double perKey(size_t length, bool middle) {
  DbForm f;
  f.form.item(0).setText(std::string(length, 'x'));
  if (middle) f.form.item(0).editor().moveTo(length / 2);
  constexpr int kKeys = 20000;
  std::deque<std::vector<term::Event>> script;
  for (int i = 0; i < kKeys; ++i) {
    if (i % 4 == 3) {
      script.push_back({named(term::Key::Backspace)});
    } else if (i % 4 == 2) {
      script.push_back({named(term::Key::Left)});
    } else {
      script.push_back({typed(U'a' + static_cast<char32_t>(i % 26))});
    }
  }
  ScriptedTerminal t(script);
  auto start = std::chrono::steady_clock::now();
  f.app.run(t);
  auto spent = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(spent).count() / kKeys;
}

// Nanoseconds for one Home or End in a field of `length` characters: these walk the text, so
// they are the one editing cost that grows with it.
double homeEnd(size_t length) {
  DbForm f;
  f.form.item(0).setText(std::string(length, 'x'));
  constexpr int kKeys = 200;
  std::deque<std::vector<term::Event>> script;
  for (int i = 0; i < kKeys; ++i) {
    script.push_back({named(i % 2 ? term::Key::End : term::Key::Home)});
  }
  ScriptedTerminal t(script);
  auto start = std::chrono::steady_clock::now();
  f.app.run(t);
  auto spent = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(spent).count() / kKeys;
}

void keyCost() {
  for (bool middle : {false, true}) {
    double small = perKey(100, middle);
    double large = perKey(100000, middle);
    std::printf(
        "a key %s a field of 100 characters: %.0f ns; of 100,000: %.0f ns (ratio %.2f, "
        "goal about 1)\n",
        middle ? "in the middle of" : "at the end of", small, large, large / small);
  }
  std::printf(
      "Home or End in a field of 100 characters: %.0f ns; of 100,000: %.0f ns (these walk "
      "the text)\n",
      homeEnd(100), homeEnd(100000));
}

long cpuTicks(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  long utime = 0, stime = 0;
  // Fields after the command name: state is 3rd, utime the 14th and stime the 15th.
  int field = 2;
  for (const char* q = p + 1; *q; ++q) {
    if (*q == ' ') {
      ++field;
      if (field == 14) utime = std::strtol(q + 1, nullptr, 10);
      if (field == 15) stime = std::strtol(q + 1, nullptr, 10);
    }
  }
  return utime + stime;
}

void drain(int fd, int ms, std::string* seen) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    if (seen) seen->append(buf, static_cast<size_t>(n));
  }
}

void idle(const char* binary) {
  char home[] = "/tmp/form-bench-XXXXXX";
  if (!mkdtemp(home)) return;
  winsize size{24, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    return;
  }
  if (pid == 0) {
    setenv("HOME", home, 1);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(binary, binary, "add", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  for (int i = 0; i < 50 && seen.find("define database") == std::string::npos; ++i) {
    drain(master, 100, &seen);
  }
  if (seen.find("define database") == std::string::npos) {
    std::printf("idle: the form did not show\n");
  } else {
    drain(master, 200, &seen);
    std::printf("the real program's take-over and first frame through a pty: %zu bytes\n",
                seen.size());
    long before = cpuTicks(pid);
    drain(master, 5000, nullptr);
    long after = cpuTicks(pid);
    long hz = sysconf(_SC_CLK_TCK);
    std::printf("idle for 5 s: %ld ms of CPU (goal 0)\n", (after - before) * 1000 / hz);
  }
  (void)!write(master, "\x03", 1);
  drain(master, 300, nullptr);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  std::string cleanup = std::string("rm -rf ") + home;
  (void)!std::system(cleanup.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  frames();
  keyCost();
  const char* binary = argc > 1 ? argv[1] : std::getenv("MIRTH_BINARY");
  if (binary && *binary) {
    idle(binary);
  } else {
    std::printf("idle: give the path of mirth-lantern (argument or MIRTH_BINARY) to measure\n");
  }
  return 0;
}

// Prints what the form costs the terminal and the machine:
//   - bytes and writes of the first frame of an 80x24 form (goal: one write, at most 8 KiB);
//   - bytes and writes for each character typed at the end of a field (goal: one write of at
//     most 64 bytes);
//   - the time of a key in a field of 100 and of 100,000 characters, Home, End and clicks that
//     jump across the text included (goal: about the same);
//   - time and memory of the first frame on the largest terminal the program draws for;
//   - CPU time of the real program while nobody types for 5 seconds (goal: none).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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
  explicit ScriptedTerminal(std::deque<std::vector<term::Event>> script, term::Size size = {80, 24},
                            const char* name = "xterm-256color", bool asciiOnly = false)
      : description_(*term::findDescription(name)),
        script_(std::move(script)),
        size_(size),
        asciiOnly_(asciiOnly) {}
  const term::Description& description() const override { return description_; }
  term::Size size() const override { return size_; }
  bool asciiOnly() const override { return asciiOnly_; }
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
  term::Size size_;
  bool asciiOnly_;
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

void frames(const char* name, bool asciiOnly) {
  cmd::DbFormApp f;
  std::deque<std::vector<term::Event>> script;
  const std::string text = "db.example.com";
  for (char c : text) script.push_back({typed(static_cast<char32_t>(c))});
  ScriptedTerminal t(script, {80, 24}, name, asciiOnly);
  f.app.run(t);
  size_t most = 0, total = 0;
  for (size_t i = 1; i < t.writes.size(); ++i) {
    most = std::max(most, t.writes[i]);
    total += t.writes[i];
  }
  size_t chars = text.size();
  std::printf(
      "%s%s: first frame 80x24 %zu bytes in 1 write (goal <= 8192); typed at the end of a "
      "field: %zu characters, %zu writes, %.1f bytes on average, %zu at most (goal: 1 write "
      "<= 64 bytes each)\n",
      name, asciiOnly ? " in a US-ASCII locale" : "", t.writes.at(0), chars, t.writes.size() - 1,
      static_cast<double>(total) / static_cast<double>(chars), most);
}

// Nanoseconds per key (handled, drawn, diffed) in a field holding `length` characters, with the
// insertion point at the end or in the middle.
double perKey(size_t length, bool middle) {
  cmd::DbFormApp f;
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

// Nanoseconds for one key of `keys` (taken in turn) in a field of `length` characters.
double perKeyOf(size_t length, const std::vector<term::Event>& keys) {
  cmd::DbFormApp f;
  f.form.item(0).setText(std::string(length, 'x'));
  constexpr int kKeys = 2000;
  std::deque<std::vector<term::Event>> script;
  for (int i = 0; i < kKeys; ++i) script.push_back({keys[static_cast<size_t>(i) % keys.size()]});
  ScriptedTerminal t(script);
  auto start = std::chrono::steady_clock::now();
  f.app.run(t);
  auto spent = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(spent).count() / kKeys;
}

term::Event click(int x, int y, bool press) {
  term::MouseEvent m;
  m.x = x;
  m.y = y;
  m.button = term::MouseButton::Left;
  m.press = press;
  return m;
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
  const std::vector<term::Event> homeEnd = {named(term::Key::Home), named(term::Key::End)};
  double small = perKeyOf(100, homeEnd), large = perKeyOf(100000, homeEnd);
  std::printf(
      "Home or End in a field of 100 characters: %.0f ns; of 100,000: %.0f ns (ratio %.2f, "
      "goal about 1)\n",
      small, large, large / small);
  // A click on the field's first cell after Home, then one right of the field (to the end):
  // each jumps across the whole text. Press and release are one event each.
  const std::vector<term::Event> jumps = {named(term::Key::End), click(15, 2, true),
                                          click(15, 2, false), click(78, 2, true),
                                          click(78, 2, false)};
  small = perKeyOf(100, jumps);
  large = perKeyOf(100000, jumps);
  std::printf(
      "End and clicks that jump across a field of 100 characters: %.0f ns an event; of "
      "100,000: %.0f ns (ratio %.2f, goal about 1)\n",
      small, large, large / small);
}

// The first frame on the largest terminal the program draws for, and a typed character on it.
void largest() {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  cmd::DbFormApp f;
  ScriptedTerminal t({{typed(U'a')}}, {term::kMaxWidth, term::kMaxHeight});
  auto start = std::chrono::steady_clock::now();
  f.app.run(t);
  auto spent = std::chrono::steady_clock::now() - start;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::printf(
      "largest terminal %dx%d: first frame %zu bytes, a typed character %zu bytes, both in %.1f "
      "ms; peak memory %ld KiB (goal: small)\n",
      term::kMaxWidth, term::kMaxHeight, t.writes.at(0), t.writes.size() > 1 ? t.writes[1] : 0,
      std::chrono::duration<double, std::milli>(spent).count(), after.ru_maxrss);
  (void)before;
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
  frames("xterm-256color", false);
  frames("vt100", true);
  frames("linux", true);
  keyCost();
  largest();
  const char* binary = argc > 1 ? argv[1] : std::getenv("MIRTH_BINARY");
  if (binary && *binary) {
    idle(binary);
  } else {
    std::printf("idle: give the path of mirth-lantern (argument or MIRTH_BINARY) to measure\n");
  }
  return 0;
}

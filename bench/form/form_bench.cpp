// Prints what the form costs the terminal and the machine:
//   - bytes and writes of the first frame of an 80x24 form (goal: one write, at most 8 KiB);
//   - bytes and writes for each character typed at the end of a field (goal: one write of at
//     most 64 bytes);
//   - the time of a key in a field of 100 and of 100,000 characters, Home, End and clicks that
//     jump across the text included (goal: about the same);
//   - time and memory of the first frame on the largest terminal the program draws for;
//   - CPU time of the real program while nobody types for 5 seconds (goal: none);
//   - the first frames at 80x24 and 200x60 and the one after a resize to 120x40, each beside
//     the fewest bytes its picture can be drawn in (goal: within 1.1 times), and the give-back
//     (goal: at most 40 bytes for the modes it undoes, the attribute reset besides).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "cmd/db_form.h"
#include "term/description.h"
#include "term/screen_modes.h"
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
    for (const term::Event& e : batch) {
      if (const auto* r = std::get_if<term::ResizeEvent>(&e)) size_ = {r->width, r->height};
    }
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

// ---- the fewest bytes for a picture ----------------------------------------------------------

// The shortest move from (x0, y0) to (x, y) that the description offers: one of its relative
// moves, a column or row address, a carriage return and what follows it, or the absolute
// address. From past the last column (x0 == width) only the wrap into the next row, a carriage
// return or the absolute address are sure.
size_t fewestMoveBytes(const term::Description& d, int x0, int y0, int x, int y, int width) {
  using term::Cap;
  using term::expandParams;
  if (x0 == x && y0 == y) return 0;
  auto one = [&](Cap single, Cap parm, int n) -> size_t {
    size_t best = SIZE_MAX;
    if (d.has(single)) best = d.get(single).size() * static_cast<size_t>(n);
    if (d.has(parm)) best = std::min(best, expandParams(d.get(parm), n).size());
    return best;
  };
  auto add = [](size_t a, size_t b) { return a == SIZE_MAX || b == SIZE_MAX ? SIZE_MAX : a + b; };
  size_t best =
      d.has(Cap::CursorAddress) ? expandParams(d.get(Cap::CursorAddress), y, x).size() : SIZE_MAX;
  if (x == 0 && y == 0 && d.has(Cap::CursorHome))
    best = std::min(best, d.get(Cap::CursorHome).size());
  const bool atMargin = x0 >= width;
  if (atMargin && y == y0 + 1 && x == 0 && d.autoMargin && d.eatNewlineGlitch) return 0;
  size_t vertical = y == y0  ? 0
                    : y > y0 ? one(Cap::CursorDown1, Cap::ParmDown, y - y0)
                             : one(Cap::CursorUp1, Cap::ParmUp, y0 - y);
  if (y != y0 && d.has(Cap::RowAddress)) {
    vertical = std::min(vertical, expandParams(d.get(Cap::RowAddress), y).size());
  }
  auto horizontal = [&](int from) {
    size_t h = x == from  ? 0
               : x > from ? one(Cap::CursorRight1, Cap::ParmRight, x - from)
                          : one(Cap::CursorLeft1, Cap::ParmLeft, from - x);
    if (x != from && d.has(Cap::ColumnAddress)) {
      h = std::min(h, expandParams(d.get(Cap::ColumnAddress), x).size());
    }
    return h;
  };
  if (!atMargin) best = std::min(best, add(vertical, horizontal(x0)));
  if (d.has(Cap::CarriageReturn)) {
    best = std::min(best, add(add(d.get(Cap::CarriageReturn).size(), vertical), horizontal(0)));
  }
  return best;
}

// The fewest bytes of an SGR that turns `from` into `to`: the colour and attribute strings of
// the description for what comes, joined into one sequence (each joined one two bytes shorter),
// and ECMA-48's five-byte undo of one part (SGR 22, 24, 27, 39, 49) for what goes, or the reset
// and everything anew where that is shorter.
size_t fewestStyleBytes(const term::Description& d, term::Style from, const term::Style& to) {
  using term::Cap;
  if (from == to) return 0;
  auto set = [&](const term::Style& base, size_t pieces, size_t bytes) {
    if (to.fg != base.fg && to.fg != term::kDefaultColor) {
      bytes += term::expandParams(d.get(Cap::SetForeground), to.fg).size();
      ++pieces;
    }
    if (to.bg != base.bg && to.bg != term::kDefaultColor) {
      bytes += term::expandParams(d.get(Cap::SetBackground), to.bg).size();
      ++pieces;
    }
    uint8_t added = to.attrs & ~base.attrs;
    for (auto [attr, cap] :
         {std::pair{term::kAttrBold, Cap::EnterBold}, std::pair{term::kAttrDim, Cap::EnterDim},
          std::pair{term::kAttrUnderline, Cap::EnterUnderline},
          std::pair{term::kAttrReverse, Cap::EnterReverse}}) {
      if (added & attr) {
        bytes += d.get(cap).size();
        ++pieces;
      }
    }
    return pieces == 0 ? bytes : bytes - 2 * (pieces - 1);
  };
  size_t reset = set(term::Style{}, 1, d.get(Cap::ExitAttributes).size());
  size_t undo = 0, pieces = 0;
  if (from.attrs & ~to.attrs) {
    undo += 5 * static_cast<size_t>(std::popcount(static_cast<unsigned>(from.attrs & ~to.attrs)));
    ++pieces;
  }
  if (from.fg != term::kDefaultColor && to.fg == term::kDefaultColor) undo += 5, ++pieces;
  if (from.bg != term::kDefaultColor && to.bg == term::kDefaultColor) undo += 5, ++pieces;
  size_t difference = set(from, pieces, undo);
  return std::min(reset, difference);
}

// A floor for the bytes of `picture` drawn on a screen of unknown content, whatever the order
// of drawing: what any writer must pay at the least. One clear that fills the screen with the
// background most blanks have (where the terminal's erases take the current background, bce);
// each cell that does not then show as it should, in runs of one character (its bytes once and
// a repeat count where the description has rep, or one erase for blanks); for each style used,
// the shortest SGR that enters it from any other; for each row's run of cells to draw, the
// shortest move into it from where any other run ends (or from the home the clear leaves), the
// wrap into a row free where am and xenl make it safe; and the cursor shown in its cell.
size_t fewestBytes(const ui::CellBuffer& picture, const term::Description& d) {
  using term::Cap;
  std::vector<int> count(257, 0);
  auto blank = [](const ui::Cell& c) {
    return c.width == 1 && c.text == " " &&
           (c.style.attrs & (term::kAttrUnderline | term::kAttrReverse)) == 0;
  };
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const ui::Cell& c = picture.at(x, y);
      if (blank(c)) ++count[static_cast<size_t>(c.style.bg + 1)];
    }
  }
  term::Color fill =
      static_cast<term::Color>(std::max_element(count.begin(), count.end()) - count.begin() - 1);
  if (!d.backColorErase) fill = term::kDefaultColor;
  term::Style fillStyle;
  fillStyle.bg = fill;
  size_t bytes = fewestStyleBytes(d, term::Style{}, fillStyle) + d.get(Cap::ExitAttributes).size() +
                 d.get(Cap::ClearScreen).size();
  std::vector<term::Style> styles;
  std::vector<ui::Point> starts, ends = {{0, 0}};  // of the runs to draw; the clear ends home
  for (int y = 0; y < picture.height(); ++y) {
    bool inRun = false;
    for (int x = 0; x < picture.width();) {
      const ui::Cell& c = picture.at(x, y);
      if (c.width == 0 || (blank(c) && c.style.bg == fill)) {
        if (inRun) ends.push_back({x, y});
        inRun = false;
        ++x;
        continue;
      }
      if (!inRun) starts.push_back({x, y});
      inRun = true;
      int n = 1;
      while (x + n < picture.width() && picture.at(x + n, y) == c && c.width == 1) ++n;
      term::Style want = c.style;
      if (blank(c)) want.fg = term::kDefaultColor, want.attrs = 0;  // nothing of those shows
      if (std::find(styles.begin(), styles.end(), want) == styles.end()) styles.push_back(want);
      size_t text = c.text.size() * static_cast<size_t>(n);
      if (n > 1 && d.has(Cap::RepeatChar)) {
        text = std::min(
            text, c.text.size() + term::expandParams(d.get(Cap::RepeatChar), 'x', n).size() - 1);
      }
      if (blank(c) && d.has(Cap::EraseChars)) {
        text = std::min(text, term::expandParams(d.get(Cap::EraseChars), n).size());
      }
      bytes += text;
      x += n * c.width;
    }
    if (inRun) ends.push_back({picture.width(), y});
  }
  for (const ui::Point& start : starts) {
    size_t cheapest = SIZE_MAX;
    for (const ui::Point& end : ends) {
      if (end.y == start.y && end.x > start.x) continue;  // its own run's end, or a later one
      cheapest =
          std::min(cheapest, fewestMoveBytes(d, end.x, end.y, start.x, start.y, picture.width()));
    }
    bytes += cheapest == SIZE_MAX ? 0 : cheapest;
  }
  for (const term::Style& s : styles) {
    size_t cheapest = fewestStyleBytes(d, fillStyle, s);
    for (const term::Style& from : styles) {
      if (from != s) cheapest = std::min(cheapest, fewestStyleBytes(d, from, s));
    }
    bytes += cheapest;
  }
  if (picture.cursor()) {
    size_t cheapest = SIZE_MAX;
    for (const ui::Point& end : ends) {
      cheapest = std::min(cheapest, fewestMoveBytes(d, end.x, end.y, picture.cursor()->x,
                                                    picture.cursor()->y, picture.width()));
    }
    bytes += cheapest + d.get(Cap::CursorNormal).size();
  }
  return bytes;
}

ui::CellBuffer formPicture(int width, int height) {
  cmd::DbFormApp f;
  ui::CellBuffer buffer(width, height);
  f.form.setArea(buffer.bounds());
  f.form.draw(buffer, buffer.bounds());
  return buffer;
}

// The first frames and a resize, each beside the fewest bytes for its picture, and the
// give-back, for a terminal with rep and bce (xterm) and one without either (tmux).
void fewest(const char* name) {
  const term::Description d = *term::findDescription(name);
  for (auto [w, h, resized] :
       {std::tuple{80, 24, false}, std::tuple{200, 60, false}, std::tuple{120, 40, true}}) {
    cmd::DbFormApp f;
    std::deque<std::vector<term::Event>> script;
    if (resized) script.push_back({term::ResizeEvent{w, h}});
    ScriptedTerminal t(script, resized ? term::Size{200, 60} : term::Size{w, h}, name);
    f.app.run(t);
    size_t frame = t.writes.at(resized ? 1 : 0);
    size_t floor = fewestBytes(formPicture(w, h), d);
    std::printf(
        "%s: %s %dx%d %zu bytes in 1 write; the fewest for its picture %zu (ratio %.2f, "
        "goal <= 1.10)\n",
        name, resized ? "resized from 200x60 to" : "first frame", w, h, frame, floor,
        static_cast<double>(frame) / static_cast<double>(floor));
  }
  term::ScreenModes modes = term::screenModes(d, true, false);
  std::printf(
      "%s: take-over %zu bytes, give-back %zu bytes (the modes undone, the clear and the "
      "attribute reset; goal <= 40)\n",
      name, modes.takeOver.size(), modes.giveBack.size());
}

}  // namespace

int main(int argc, char** argv) {
  // The figures are those of the terminals named, not of a tmux or screen this runs inside.
  unsetenv("TMUX");
  unsetenv("STY");
  frames("xterm-256color", false);
  frames("vt100", true);
  frames("linux", true);
  fewest("xterm-256color");
  fewest("tmux-256color");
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

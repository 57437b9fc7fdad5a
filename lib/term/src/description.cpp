#include "term/description.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process.h"

namespace term {
namespace {

constexpr size_t idx(Cap cap) { return static_cast<size_t>(cap); }

// The terminfo names, in the order of Cap.
constexpr std::string_view kCapNames[] = {
    "smcup", "rmcup", "clear", "cup",  "civis", "cnorm", "sgr0",  "bold",  "smul",  "rev",  "dim",
    "setaf", "setab", "smkx",  "rmkx", "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kbs",
    "kdch1", "kich1", "kpp",   "knp",  "kcbt",  "kf1",   "kf2",   "kf3",   "kf4",   "kf5",  "kf6",
    "kf7",   "kf8",   "kf9",   "kf10", "kf11",  "kf12",  "kmous", "cr",    "cuu1",  "cud1", "cub1",
    "cuf1",  "cuu",   "cud",   "cub",  "cuf",   "hpa",   "vpa",   "op",
};
static_assert(std::size(kCapNames) == idx(Cap::Count), "one name per capability");

// How long the terminal database may take to answer before we give up on it.
constexpr std::chrono::milliseconds kInfocmpTimeout{2000};

// ---- built-in descriptions -------------------------------------------------------------------

constexpr const char* kSetaf256 =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
constexpr const char* kSetab256 =
    "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
constexpr const char* kSetaf8 = "\x1b[3%p1%dm";
constexpr const char* kSetab8 = "\x1b[4%p1%dm";

// Built by move: assigning the literal in place trips a false -Wrestrict in GCC 12.
void set(Description& d, Cap cap, const char* value) { d.strings[idx(cap)] = std::string(value); }

// What every ANSI (ECMA-48) terminal we know understands: addressing, relative moves, SGR.
void ansiBase(Description& d) {
  set(d, Cap::ClearScreen, "\x1b[H\x1b[2J");
  set(d, Cap::CursorAddress, "\x1b[%i%p1%d;%p2%dH");
  set(d, Cap::ExitAttributes, "\x1b[m");
  set(d, Cap::EnterBold, "\x1b[1m");
  set(d, Cap::EnterUnderline, "\x1b[4m");
  set(d, Cap::EnterReverse, "\x1b[7m");
  set(d, Cap::CarriageReturn, "\r");
  set(d, Cap::CursorUp1, "\x1b[A");
  set(d, Cap::CursorDown1, "\n");
  set(d, Cap::CursorLeft1, "\b");
  set(d, Cap::CursorRight1, "\x1b[C");
  set(d, Cap::ParmUp, "\x1b[%p1%dA");
  set(d, Cap::ParmDown, "\x1b[%p1%dB");
  set(d, Cap::ParmLeft, "\x1b[%p1%dD");
  set(d, Cap::ParmRight, "\x1b[%p1%dC");
  set(d, Cap::KeyBackspace, "\x7f");
  set(d, Cap::KeyDelete, "\x1b[3~");
  set(d, Cap::KeyInsert, "\x1b[2~");
  set(d, Cap::KeyPageUp, "\x1b[5~");
  set(d, Cap::KeyPageDown, "\x1b[6~");
  set(d, Cap::KeyBacktab, "\x1b[Z");
  set(d, Cap::KeyF1, "\x1bOP");
  set(d, Cap::KeyF2, "\x1bOQ");
  set(d, Cap::KeyF3, "\x1bOR");
  set(d, Cap::KeyF4, "\x1bOS");
  set(d, Cap::KeyF5, "\x1b[15~");
  set(d, Cap::KeyF6, "\x1b[17~");
  set(d, Cap::KeyF7, "\x1b[18~");
  set(d, Cap::KeyF8, "\x1b[19~");
  set(d, Cap::KeyF9, "\x1b[20~");
  set(d, Cap::KeyF10, "\x1b[21~");
  set(d, Cap::KeyF11, "\x1b[23~");
  set(d, Cap::KeyF12, "\x1b[24~");
  set(d, Cap::KeyUp, "\x1b[A");
  set(d, Cap::KeyDown, "\x1b[B");
  set(d, Cap::KeyLeft, "\x1b[D");
  set(d, Cap::KeyRight, "\x1b[C");
  d.autoMargin = true;
}

void colours(Description& d, int colors) {
  d.colors = colors;
  if (colors == 0) return;
  set(d, Cap::SetForeground, colors >= 256 ? kSetaf256 : kSetaf8);
  set(d, Cap::SetBackground, colors >= 256 ? kSetab256 : kSetab8);
  set(d, Cap::OrigPair, "\x1b[39;49m");
}

// xterm and the many emulators that follow it.
void xtermLike(Description& d, int colors) {
  ansiBase(d);
  colours(d, colors);
  set(d, Cap::EnterCaMode, "\x1b[?1049h");
  set(d, Cap::ExitCaMode, "\x1b[?1049l");
  set(d, Cap::CursorInvisible, "\x1b[?25l");
  set(d, Cap::CursorNormal, "\x1b[?25h");
  set(d, Cap::ExitAttributes, "\x1b(B\x1b[m");
  set(d, Cap::EnterDim, "\x1b[2m");
  set(d, Cap::KeypadXmit, "\x1b[?1h\x1b=");
  set(d, Cap::KeypadLocal, "\x1b[?1l\x1b>");
  set(d, Cap::KeyUp, "\x1bOA");
  set(d, Cap::KeyDown, "\x1bOB");
  set(d, Cap::KeyLeft, "\x1bOD");
  set(d, Cap::KeyRight, "\x1bOC");
  set(d, Cap::KeyHome, "\x1bOH");
  set(d, Cap::KeyEnd, "\x1bOF");
  set(d, Cap::KeyMouse, "\x1b[M");
  set(d, Cap::ColumnAddress, "\x1b[%i%p1%dG");
  set(d, Cap::RowAddress, "\x1b[%i%p1%dd");
  d.eatNewlineGlitch = true;
  d.backColorErase = true;
}

// screen and tmux: xterm's keys, no dim in older screen, no back colour erase.
void multiplexer(Description& d, int colors, bool tmux) {
  xtermLike(d, colors);
  set(d, Cap::ExitAttributes, tmux ? "\x1b(B\x1b[m" : "\x1b[m\x0f");
  set(d, Cap::KeyHome, "\x1b[1~");
  set(d, Cap::KeyEnd, "\x1b[4~");
  if (!tmux) {
    set(d, Cap::ColumnAddress, "");
    set(d, Cap::RowAddress, "");
  }
  d.backColorErase = tmux;
}

void rxvtLike(Description& d, int colors, bool unicode) {
  ansiBase(d);
  colours(d, colors);
  if (colors == 16) {
    // rxvt-unicode's 88-colour palette starts with the 16 standard ones; we use only those.
    set(d, Cap::SetForeground, "\x1b[38;5;%p1%dm");
    set(d, Cap::SetBackground, "\x1b[48;5;%p1%dm");
  }
  set(d, Cap::EnterCaMode,
      unicode ? "\x1b[?1049h"
              : "\x1b"
                "7\x1b[?47h");
  set(d, Cap::ExitCaMode,
      unicode ? "\x1b[r\x1b[?1049l"
              : "\x1b[2J\x1b[?47l\x1b"
                "8");
  set(d, Cap::CursorInvisible, "\x1b[?25l");
  set(d, Cap::CursorNormal, "\x1b[?25h");
  set(d, Cap::ExitAttributes, "\x1b[m\x0f");
  set(d, Cap::KeypadXmit, "\x1b=");
  set(d, Cap::KeypadLocal, "\x1b>");
  set(d, Cap::KeyHome, "\x1b[7~");
  set(d, Cap::KeyEnd, "\x1b[8~");
  set(d, Cap::KeyF1, "\x1b[11~");
  set(d, Cap::KeyF2, "\x1b[12~");
  set(d, Cap::KeyF3, "\x1b[13~");
  set(d, Cap::KeyF4, "\x1b[14~");
  set(d, Cap::KeyMouse, "\x1b[M");
  set(d, Cap::ColumnAddress, "\x1b[%i%p1%dG");
  set(d, Cap::RowAddress, "\x1b[%i%p1%dd");
  d.backColorErase = true;
}

void linuxConsole(Description& d) {
  ansiBase(d);
  colours(d, 8);
  set(d, Cap::ClearScreen, "\x1b[H\x1b[J");
  set(d, Cap::CursorInvisible, "\x1b[?25l\x1b[?1c");
  set(d, Cap::CursorNormal, "\x1b[?25h\x1b[?0c");
  set(d, Cap::ExitAttributes, "\x1b[m\x0f");
  set(d, Cap::EnterDim, "\x1b[2m");
  set(d, Cap::KeyHome, "\x1b[1~");
  set(d, Cap::KeyEnd, "\x1b[4~");
  set(d, Cap::KeyF1, "\x1b[[A");
  set(d, Cap::KeyF2, "\x1b[[B");
  set(d, Cap::KeyF3, "\x1b[[C");
  set(d, Cap::KeyF4, "\x1b[[D");
  set(d, Cap::KeyF5, "\x1b[[E");
  set(d, Cap::ColumnAddress, "\x1b[%i%p1%dG");
  set(d, Cap::RowAddress, "\x1b[%i%p1%dd");
  d.eatNewlineGlitch = true;
  d.backColorErase = true;
}

void decTerminal(Description& d, bool vt220) {
  ansiBase(d);
  set(d, Cap::ClearScreen, "\x1b[H\x1b[J");
  set(d, Cap::KeyBackspace, "\b");
  if (vt220) {
    set(d, Cap::CursorInvisible, "\x1b[?25l");
    set(d, Cap::CursorNormal, "\x1b[?25h");
    set(d, Cap::KeyHome, "\x1b[1~");
    set(d, Cap::KeyEnd, "\x1b[4~");
  } else {
    set(d, Cap::KeypadXmit, "\x1b[?1h\x1b=");
    set(d, Cap::KeypadLocal, "\x1b[?1l\x1b>");
    set(d, Cap::KeyUp, "\x1bOA");
    set(d, Cap::KeyDown, "\x1bOB");
    set(d, Cap::KeyLeft, "\x1bOD");
    set(d, Cap::KeyRight, "\x1bOC");
    for (Cap c : {Cap::KeyDelete, Cap::KeyInsert, Cap::KeyPageUp, Cap::KeyPageDown, Cap::KeyBacktab,
                  Cap::KeyF5, Cap::KeyF6, Cap::KeyF7, Cap::KeyF8, Cap::KeyF9, Cap::KeyF10,
                  Cap::KeyF11, Cap::KeyF12}) {
      d.strings[idx(c)].clear();
    }
  }
  d.eatNewlineGlitch = true;
}

// ---- infocmp text -----------------------------------------------------------------------------

// Terminfo's padding ("$<5>", "$<100/>") is for hardware that needed delays; emulators ignore it
// and it must never reach the screen as text.
std::string dropPadding(std::string value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      size_t j = i + 2;
      while (j < value.size() && (std::isdigit(static_cast<unsigned char>(value[j])) ||
                                  value[j] == '.' || value[j] == '*' || value[j] == '/')) {
        ++j;
      }
      if (j < value.size() && value[j] == '>' && j > i + 2) {
        i = j;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// Decodes terminfo's string escapes: \E \e ^X \n \r \t \b \f \s \l \0 \NNN \, \: \^ \\.
std::string unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '^' && i + 1 < v.size()) {
      char n = v[++i];
      out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1f);
      continue;
    }
    if (c != '\\' || i + 1 == v.size()) {
      out += c;
      continue;
    }
    char n = v[++i];
    switch (n) {
      case 'E':
      case 'e':
        out += '\x1b';
        break;
      case 'n':
      case 'l':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 's':
        out += ' ';
        break;
      default:
        if (n >= '0' && n <= '7') {
          int value = 0;
          size_t digits = 0;
          while (digits < 3 && i < v.size() && v[i] >= '0' && v[i] <= '7') {
            value = value * 8 + (v[i] - '0');
            ++i;
            ++digits;
          }
          --i;
          // terminfo cannot hold a NUL byte and writes it as \200; both mean NUL.
          out += static_cast<char>(value == 0200 ? 0 : value);
        } else {
          out += n;  // \, \: \^ \\ and anything else stand for themselves
        }
    }
  }
  return out;
}

int normaliseColors(long n) {
  if (n >= 256) return 256;
  if (n >= 16) return 16;
  if (n >= 8) return 8;
  return 0;
}

}  // namespace

std::string_view capName(Cap cap) { return idx(cap) < idx(Cap::Count) ? kCapNames[idx(cap)] : ""; }

bool builtinDescription(std::string_view name, Description& d) {
  d = Description{};
  d.name = std::string(name);
  if (name == "xterm" || name == "konsole" || name == "st" || name == "gnome" || name == "vte") {
    xtermLike(d, 8);
  } else if (name == "xterm-256color" || name == "konsole-256color" || name == "st-256color" ||
             name == "gnome-256color" || name == "vte-256color" || name == "alacritty" ||
             name == "xterm-kitty" || name == "kitty" || name == "foot" || name == "wezterm" ||
             name == "xterm-direct") {
    xtermLike(d, 256);
  } else if (name == "screen") {
    multiplexer(d, 8, false);
  } else if (name == "screen-256color") {
    multiplexer(d, 256, false);
  } else if (name == "tmux") {
    multiplexer(d, 8, true);
  } else if (name == "tmux-256color") {
    multiplexer(d, 256, true);
  } else if (name == "rxvt") {
    rxvtLike(d, 8, false);
  } else if (name == "rxvt-unicode") {
    rxvtLike(d, 16, true);
  } else if (name == "rxvt-unicode-256color") {
    rxvtLike(d, 256, true);
  } else if (name == "linux") {
    linuxConsole(d);
  } else if (name == "vt100") {
    decTerminal(d, false);
  } else if (name == "vt220") {
    decTerminal(d, true);
  } else {
    d = Description{};
    return false;
  }
  return true;
}

base::Result<Description> parseInfocmp(std::string_view text) {
  Description d;
  bool named = false;
  long colors = 0;
  std::string setafDirect;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!named) {
      if (line.empty() || line[0] == '#') continue;
      named = true;
      size_t bar = line.find_first_of("|,");
      d.name = std::string(line.substr(0, bar));
      continue;
    }
    // The last line's newline leaves nothing behind it; that is not a line.
    if (line.empty() && text.empty()) break;
    if (line.size() < 2 || line.front() != '\t' || line.back() != ',') {
      return base::Error{"malformed infocmp: " + std::string(line)};
    }
    std::string_view cap = line.substr(1, line.size() - 2);
    size_t sep = cap.find_first_of("#=@");
    std::string_view name = cap.substr(0, sep);
    if (sep == std::string_view::npos) {
      if (name == "am") d.autoMargin = true;
      if (name == "xenl") d.eatNewlineGlitch = true;
      if (name == "bce") d.backColorErase = true;
      continue;
    }
    if (cap[sep] == '@') continue;  // cancelled
    std::string_view value = cap.substr(sep + 1);
    if (cap[sep] == '#') {
      if (name == "colors") colors = std::strtol(std::string(value).c_str(), nullptr, 0);
      continue;
    }
    for (size_t i = 0; i < idx(Cap::Count); ++i) {
      if (kCapNames[i] == name) {
        d.strings[i] = dropPadding(unescape(value));
        break;
      }
    }
  }
  if (!named) return base::Error{"malformed infocmp: "};
  d.colors = normaliseColors(colors);
  if (colors > 256) {
    // Direct-colour entries take RGB values in setaf; our colours are palette indices.
    d.strings[idx(Cap::SetForeground)] = kSetaf256;
    d.strings[idx(Cap::SetBackground)] = kSetab256;
  }
  if (d.colors == 0) {
    d.strings[idx(Cap::SetForeground)].clear();
    d.strings[idx(Cap::SetBackground)].clear();
  }
  return d;
}

base::Result<Description> findDescription(std::string_view termName) {
  Description d;
  if (builtinDescription(termName, d)) return d;
  // "--" keeps a TERM value such as "-x" from being read as an option.
  auto out = base::runCapture({"infocmp", "-1", "--", std::string(termName)}, kInfocmpTimeout);
  if (!out.ok()) return out.error();
  auto parsed = parseInfocmp(*out);
  if (!parsed.ok()) return parsed.error();
  parsed->name = std::string(termName);
  return parsed;
}

// ---- parameterised strings --------------------------------------------------------------------

std::string expandParams(std::string_view pattern, int p1, int p2) {
  int params[9] = {p1, p2, 0, 0, 0, 0, 0, 0, 0};
  int vars[52] = {};
  int stack[32];
  int depth = 0;
  auto push = [&](int v) {
    if (depth < 32) stack[depth++] = v;
  };
  auto pop = [&]() { return depth > 0 ? stack[--depth] : 0; };
  // A description is the user's to edit: arithmetic wraps instead of overflowing.
  auto wrap = [](int64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); };
  std::string out;
  size_t i = 0;
  const size_t n = pattern.size();

  // Skips from after %t (false) or %e to the matching %e or %;, honouring nesting.
  auto skip = [&](bool toElse) {
    int level = 0;
    while (i < n) {
      if (pattern[i] != '%' || i + 1 >= n) {
        ++i;
        continue;
      }
      char c = pattern[i + 1];
      i += 2;
      if (c == '?') {
        ++level;
      } else if (c == ';') {
        if (level == 0) return;
        --level;
      } else if (c == 'e' && level == 0 && toElse) {
        return;
      }
    }
  };

  while (i < n) {
    char c = pattern[i++];
    if (c != '%' || i >= n) {
      out += c;
      continue;
    }
    char op = pattern[i++];
    switch (op) {
      case '%':
        out += '%';
        break;
      case 'p':
        if (i < n && pattern[i] >= '1' && pattern[i] <= '9') push(params[pattern[i++] - '1']);
        break;
      case 'P':
      case 'g':
        if (i < n) {
          char v = pattern[i++];
          int slot = v >= 'a' && v <= 'z' ? v - 'a' : v >= 'A' && v <= 'Z' ? 26 + v - 'A' : -1;
          if (slot >= 0) {
            if (op == 'P')
              vars[slot] = pop();
            else
              push(vars[slot]);
          }
        }
        break;
      case '\'':
        if (i < n) push(static_cast<unsigned char>(pattern[i++]));
        if (i < n && pattern[i] == '\'') ++i;
        break;
      case '{': {
        int v = 0;
        while (i < n && pattern[i] >= '0' && pattern[i] <= '9') {
          if (v < 100000000) v = v * 10 + (pattern[i] - '0');
          ++i;
        }
        if (i < n && pattern[i] == '}') ++i;
        push(v);
        break;
      }
      case 'l':
        pop();
        push(0);
        break;
      case '+': {
        int b = pop();
        push(wrap(int64_t{pop()} + b));
        break;
      }
      case '-': {
        int b = pop();
        push(wrap(int64_t{pop()} - b));
        break;
      }
      case '*': {
        int b = pop();
        push(wrap(int64_t{pop()} * b));
        break;
      }
      case '/': {
        int b = pop();
        int a = pop();
        push(b ? wrap(int64_t{a} / b) : 0);
        break;
      }
      case 'm': {
        int b = pop();
        int a = pop();
        push(b ? static_cast<int>(int64_t{a} % b) : 0);
        break;
      }
      case '&': {
        int b = pop();
        push(pop() & b);
        break;
      }
      case '|': {
        int b = pop();
        push(pop() | b);
        break;
      }
      case '^': {
        int b = pop();
        push(pop() ^ b);
        break;
      }
      case '=': {
        int b = pop();
        push(pop() == b);
        break;
      }
      case '>': {
        int b = pop();
        push(pop() > b);
        break;
      }
      case '<': {
        int b = pop();
        push(pop() < b);
        break;
      }
      case 'A': {
        int b = pop();
        int a = pop();
        push(a && b);
        break;
      }
      case 'O': {
        int b = pop();
        int a = pop();
        push(a || b);
        break;
      }
      case '!':
        push(!pop());
        break;
      case '~':
        push(~pop());
        break;
      case 'i':
        ++params[0];
        ++params[1];
        break;
      case '?':
        break;
      case 't':
        if (!pop()) skip(true);
        break;
      case 'e':
        skip(false);
        break;
      case ';':
        break;
      case 'c':
        out += static_cast<char>(pop());
        break;
      default: {
        // %[[:]flags][width[.precision]][doxXs]; width and precision are kept small, since
        // a description asking for a million columns of padding is a broken one.
        std::string conversion = "%";
        size_t j = i - 1;
        if (pattern[j] == ':') ++j;
        while (j < n && std::string_view("-+# 0").find(pattern[j]) != std::string_view::npos) {
          conversion += pattern[j++];
        }
        for (int part = 0; part < 2; ++part) {
          int number = 0;
          bool digits = false;
          while (j < n && pattern[j] >= '0' && pattern[j] <= '9') {
            if (number < 1000) number = number * 10 + (pattern[j] - '0');
            digits = true;
            ++j;
          }
          if (digits) conversion += std::to_string(number > 32 ? 32 : number);
          if (part == 0 && j < n && pattern[j] == '.') {
            conversion += '.';
            ++j;
          } else {
            break;
          }
        }
        if (j < n && std::string_view("doxXs").find(pattern[j]) != std::string_view::npos) {
          conversion += pattern[j] == 's' ? 'd' : pattern[j];
          i = j + 1;
          char buf[80];
          std::snprintf(buf, sizeof buf, conversion.c_str(), pop());
          out += buf;
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace term

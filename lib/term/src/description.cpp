#include "term/description.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "builtin_terminals.h"

namespace term {
namespace {

// Cap values double as positions in kCapNames and in Description::strings, so the enum must run
// from 0 without gaps, with Count equal to the number of capabilities.
constexpr size_t idx(Cap cap) { return static_cast<size_t>(cap); }

// The terminfo name of each capability, beside the capability it names. The table is indexed by
// the enum, and the check below makes it fail to compile unless entry i is capability i.
struct CapName {
  Cap cap;
  std::string_view name;
};

constexpr CapName kCapNames[] = {
    {Cap::EnterCaMode, "smcup"},
    {Cap::ExitCaMode, "rmcup"},
    {Cap::ClearScreen, "clear"},
    {Cap::CursorAddress, "cup"},
    {Cap::CursorInvisible, "civis"},
    {Cap::CursorNormal, "cnorm"},
    {Cap::ExitAttributes, "sgr0"},
    {Cap::EnterBold, "bold"},
    {Cap::EnterUnderline, "smul"},
    {Cap::EnterReverse, "rev"},
    {Cap::EnterDim, "dim"},
    {Cap::SetForeground, "setaf"},
    {Cap::SetBackground, "setab"},
    {Cap::KeypadXmit, "smkx"},
    {Cap::KeypadLocal, "rmkx"},
    {Cap::KeyUp, "kcuu1"},
    {Cap::KeyDown, "kcud1"},
    {Cap::KeyLeft, "kcub1"},
    {Cap::KeyRight, "kcuf1"},
    {Cap::KeyHome, "khome"},
    {Cap::KeyEnd, "kend"},
    {Cap::KeyBackspace, "kbs"},
    {Cap::KeyDelete, "kdch1"},
    {Cap::KeyInsert, "kich1"},
    {Cap::KeyPageUp, "kpp"},
    {Cap::KeyPageDown, "knp"},
    {Cap::KeyBacktab, "kcbt"},
    {Cap::KeyF1, "kf1"},
    {Cap::KeyF2, "kf2"},
    {Cap::KeyF3, "kf3"},
    {Cap::KeyF4, "kf4"},
    {Cap::KeyF5, "kf5"},
    {Cap::KeyF6, "kf6"},
    {Cap::KeyF7, "kf7"},
    {Cap::KeyF8, "kf8"},
    {Cap::KeyF9, "kf9"},
    {Cap::KeyF10, "kf10"},
    {Cap::KeyF11, "kf11"},
    {Cap::KeyF12, "kf12"},
    {Cap::KeyMouse, "kmous"},
    {Cap::CarriageReturn, "cr"},
    {Cap::CursorUp1, "cuu1"},
    {Cap::CursorDown1, "cud1"},
    {Cap::CursorLeft1, "cub1"},
    {Cap::CursorRight1, "cuf1"},
    {Cap::ParmUp, "cuu"},
    {Cap::ParmDown, "cud"},
    {Cap::ParmLeft, "cub"},
    {Cap::ParmRight, "cuf"},
    {Cap::ColumnAddress, "hpa"},
    {Cap::RowAddress, "vpa"},
    {Cap::OrigPair, "op"},
    {Cap::AcsChars, "acsc"},
    {Cap::EnterAcsMode, "smacs"},
    {Cap::ExitAcsMode, "rmacs"},
    {Cap::EnableAcs, "enacs"},
    {Cap::EnterPaste, "BE"},
    {Cap::ExitPaste, "BD"},
    {Cap::EraseChars, "ech"},
    {Cap::ClrEol, "el"},
    {Cap::RepeatChar, "rep"},
    {Cap::CursorHome, "home"},
};

constexpr bool indexedByCap() {
  // The loop below looks only at rows that exist, so a table that is too short has to be caught
  // here.
  if (std::size(kCapNames) != idx(Cap::Count)) return false;
  for (size_t i = 0; i < std::size(kCapNames); ++i) {
    if (idx(kCapNames[i].cap) != i) return false;
  }
  return true;
}
static_assert(indexedByCap(), "kCapNames[i] must name Cap i, one entry per capability");

// Direct-colour entries take RGB values in setaf; ours are palette indices, so such a terminal
// is driven with xterm's 256-colour strings.
constexpr const char* kSetaf256 =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
// With p1 = 3 the first test holds and the result is \x1b[43m. 12 fails it but is below 16, so
// "10" is followed by 12 - 8, giving \x1b[104m. 200 reaches the last branch and gives
// \x1b[48;5;200m.
constexpr const char* kSetab256 =
    "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";

// How long the terminal database may take to answer before we give up on it.
constexpr std::chrono::milliseconds kInfocmpTimeout{2000};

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
      // Only a closed mark with something between the brackets is dropped; "$<>" or an unclosed
      // "$<5" stays as text. i is left on the '>' and the loop's own increment steps past it.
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
    // The mask turns a letter into its control code: '[' is 0x5b, so ^[ gives 0x1b. '?' would come
    // out as 0x1f, hence its own case for DEL.
    if (c == '^' && i + 1 < v.size()) {
      char n = v[++i];
      out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1f);
      continue;
    }
    // A backslash at the very end has nothing to escape and is kept, which also keeps the read of
    // v[++i] in range.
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
        // i still stands on the first digit here. At most three are taken, so \0331 is ESC
        // followed by the character '1'.
        if (n >= '0' && n <= '7') {
          int value = 0;
          size_t digits = 0;
          while (digits < 3 && i < v.size() && v[i] >= '0' && v[i] <= '7') {
            value = value * 8 + (v[i] - '0');
            ++i;
            ++digits;
          }
          // The digit loop ends one past the last digit, and the outer loop will advance i again.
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

// Rounds down to the palette sizes Output::mapColor tells apart: 88 becomes 16 and 15 becomes 8.
// Anything below 8, negative numbers included, means no colour.
int normaliseColors(long n) {
  if (n >= 256) return 256;
  if (n >= 16) return 16;
  if (n >= 8) return 8;
  return 0;
}

}  // namespace

std::string_view capName(Cap cap) {
  return idx(cap) < idx(Cap::Count) ? kCapNames[idx(cap)].name : "";
}

// d is reset first, so on failure the caller is left with a default Description, not its old
// contents. On success it carries the name asked for, whatever name the text's header begins with.
bool builtinDescription(std::string_view name, Description& d) {
  d = Description{};
  std::string text = builtinTerminalText(name);
  if (text.empty()) return false;
  auto parsed = parseInfocmp(text);
  if (!parsed.ok()) return false;  // the built-in texts are checked by the tests
  d = std::move(*parsed);
  d.name = std::string(name);
  return true;
}

std::string Description::plainReset() const {
  std::string reset = get(Cap::ExitAttributes);
  // The ways a reset chooses the ordinary set: this terminal's rmacs, ASCII designated into G0,
  // and a shift back to G0.
  for (std::string_view choice : {std::string_view(get(Cap::ExitAcsMode)),
                                  std::string_view("\x1b(B"), std::string_view("\x0f")}) {
    const size_t at = choice.empty() ? std::string::npos : reset.find(choice);
    if (at != std::string::npos && reset.size() > choice.size()) reset.erase(at, choice.size());
  }
  return reset;
}

// acsc is a run of pairs, the VT100 letter and then the byte this terminal draws for it: in
// "qDxB", 'q' gives 'D'. The first match wins and an odd last byte is ignored. 0 means no mapping,
// on which Output::putAscii falls back to plain ASCII.
char Description::lineDrawingChar(char vt100) const {
  const std::string& pairs = get(Cap::AcsChars);
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i] == vt100) return pairs[i + 1];
  }
  return 0;
}

// Expects the layout of `infocmp -1`: a header such as "name|alias," and then one capability a
// line, with a tab in front and a comma behind. Comment lines are accepted only before the header.
// Unknown capabilities are skipped, but a line of the wrong shape fails the whole parse.
base::Result<Description> parseInfocmp(std::string_view text) {
  Description d;
  bool named = false;
  long colors = 0;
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
    // The length is tested first because front() and back() need a non-empty line.
    if (line.size() < 2 || line.front() != '\t' || line.back() != ',') {
      return base::Error{"malformed infocmp: " + std::string(line)};
    }
    std::string_view cap = line.substr(1, line.size() - 2);
    // The first mark decides the kind: "colors#256" is a number, "cr=\r" a string, "bce@" a
    // cancellation, and no mark at all a flag. Later marks belong to the value, since a string may
    // itself contain '#', '=' or '@'.
    size_t sep = cap.find_first_of("#=@");
    std::string_view name = cap.substr(0, sep);
    // A cancellation does not say what kind of capability it cancels. It is tried as a flag here,
    // then goes on with an empty value that zeroes colors or clears the matching string.
    if (sep == std::string_view::npos || cap[sep] == '@') {
      bool on = sep == std::string_view::npos;
      if (name == "am") d.autoMargin = on;
      if (name == "xenl") d.eatNewlineGlitch = on;
      if (name == "bce") d.backColorErase = on;
      if (on) continue;
    }
    // Plain flags have left the loop by now, so sep is a real position and cap[sep] can be read.
    std::string_view value = cap.substr(sep + 1);
    if (cap[sep] == '@') value = {};  // cancelled
    if (cap[sep] == '#' || (cap[sep] == '@' && name == "colors")) {
      // Base 0 accepts hexadecimal as well as decimal: 0x100 is 256. The empty value of "colors@"
      // gives 0.
      if (name == "colors") colors = std::strtol(std::string(value).c_str(), nullptr, 0);
      continue;
    }
    for (const CapName& c : kCapNames) {
      if (c.name == name) {
        d.strings[idx(c.cap)] = dropPadding(unescape(value));
        break;
      }
    }
  }
  if (!named) return base::Error{"malformed infocmp: "};
  d.colors = normaliseColors(colors);
  // This tests the raw count, because d.colors is already 256 for a count of 16777216. A terminal
  // with exactly 256 colours keeps its own strings.
  if (colors > 256) {
    // Direct-colour entries take RGB values in setaf; our colours are palette indices.
    d.strings[idx(Cap::SetForeground)] = kSetaf256;
    d.strings[idx(Cap::SetBackground)] = kSetab256;
  }
  // Keeps the strings in step with the count: a terminal with fewer than 8 colours has neither.
  if (d.colors == 0) {
    d.strings[idx(Cap::SetForeground)].clear();
    d.strings[idx(Cap::SetBackground)].clear();
  }
  return d;
}

namespace {

// Inside tmux or screen the terminal we talk to is the multiplexer, whatever TERM names: tmux
// repeats (REP) only a plain ASCII character and screen nothing at all, so a border drawn
// through rep would come out short there.
void distrustRepeatInsideMultiplexer(Description& d) {
  const char* tmux = std::getenv("TMUX");
  const char* screen = std::getenv("STY");
  if ((tmux && *tmux) || (screen && *screen)) d.strings[idx(Cap::RepeatChar)].clear();
}

}  // namespace

base::Result<Description> findDescription(std::string_view termName) {
  Description d;
  if (builtinDescription(termName, d)) {
    distrustRepeatInsideMultiplexer(d);
    return d;
  }
  // "--" keeps a TERM value such as "-x" from being read as an option.
  auto out = base::runCapture({"infocmp", "-1", "--", std::string(termName)}, kInfocmpTimeout);
  if (!out.ok()) return out.error();
  auto parsed = parseInfocmp(*out);
  if (!parsed.ok()) return parsed.error();
  parsed->name = std::string(termName);
  // `infocmp -1` leaves out the extended names that would tell of bracketed paste. Terminals
  // that report the mouse in xterm's form follow xterm in this too, or ignore the unknown mode.
  if (!parsed->has(Cap::EnterPaste) && parsed->get(Cap::KeyMouse).starts_with("\x1b[")) {
    parsed->strings[idx(Cap::EnterPaste)] = "\x1b[?2004h";
    parsed->strings[idx(Cap::ExitPaste)] = "\x1b[?2004l";
  }
  distrustRepeatInsideMultiplexer(*parsed);
  return parsed;
}

// ---- parameterised strings --------------------------------------------------------------------

std::string expandParams(std::string_view pattern, int p1, int p2) {
  int params[9] = {p1, p2, 0, 0, 0, 0, 0, 0, 0};
  // Slots 0 to 25 are the variables a to z, 26 to 51 are A to Z. They start at 0 on each call, so
  // no value carries over to the next expansion.
  int vars[52] = {};
  int stack[32];
  int depth = 0;
  // A push onto a full stack is dropped and a pop from an empty one gives 0, so an unbalanced
  // pattern cannot index outside the array.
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
    // Counts the conditionals opened inside the skipped text, whose %e and %; must not end the
    // skip. An unclosed conditional skips to the end of the pattern.
    int level = 0;
    while (i < n) {
      if (pattern[i] != '%' || i + 1 >= n) {
        ++i;
        continue;
      }
      char c = pattern[i + 1];
      // Both bytes are passed at once, so the second '%' of "%%" is not taken for the start of
      // another operation.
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
          // Further digits are read but no longer counted, which holds v to at most 999999999,
          // within an int.
          if (v < 100000000) v = v * 10 + (pattern[i] - '0');
          ++i;
        }
        if (i < n && pattern[i] == '}') ++i;
        push(v);
        break;
      }
      // Asks for a string's length, but the parameters here are integers, so the operand is
      // replaced by 0.
      case 'l':
        pop();
        push(0);
        break;
      case '+': {
        // The right-hand operand was pushed last and comes off first; the binary operations below
        // rely on the same order. %p1%{8}%- with p1 = 12 pops 8, then 12, and pushes 4.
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
        // Dividing by zero gives 0. The 64-bit step covers INT_MIN / -1, whose result does not fit
        // an int; %m needs it for the same pair.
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
        // Changes the parameters, not the stack, so it affects only the %p operations after it.
        // Callers count rows and columns from 0, while cursor strings with %i count from 1.
        ++params[0];
        ++params[1];
        break;
      case '?':
        break;
      case 't':
        // A false condition resumes after its %e, where the next test of an else-if chain may
        // stand, or after %; when there is no else.
        if (!pop()) skip(true);
        break;
      // Coming upon %e here means the branch before it was taken, so the remaining alternatives
      // are passed over up to %;.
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
        // op is already the first character of the format, so reading starts one back. The
        // optional ':' lets a '-' or '+' flag be told from the arithmetic operations.
        size_t j = i - 1;
        if (pattern[j] == ':') ++j;
        while (j < n && std::string_view("-+# 0").find(pattern[j]) != std::string_view::npos) {
          conversion += pattern[j++];
        }
        // The first round reads the width, the second the precision, which is reached only through
        // a '.'.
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
        // Without a conversion letter nothing is popped or printed, and i stays just after op, so
        // the rest is read as ordinary pattern.
        if (j < n && std::string_view("doxXs").find(pattern[j]) != std::string_view::npos) {
          // Values on the stack are integers, and handing one to snprintf's %s would make it read
          // the number as a pointer.
          conversion += pattern[j] == 's' ? 'd' : pattern[j];
          i = j + 1;
          // With width and precision held to 32, a number with its sign or 0x prefix fits with
          // room to spare.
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

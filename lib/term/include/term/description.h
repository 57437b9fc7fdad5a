#pragma once
// A terminal description: which control strings a terminal understands. Callers only ask
// "has capability X" and "the string of X"; where a description comes from (built in, or the
// system's database through infocmp) is this library's business.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace term {

enum class Cap : uint8_t {
  EnterCaMode,      // smcup: alternate screen on
  ExitCaMode,       // rmcup
  ClearScreen,      // clear
  CursorAddress,    // cup (parameterised, terminfo syntax)
  CursorInvisible,  // civis
  CursorNormal,     // cnorm
  ExitAttributes,   // sgr0
  EnterBold,        // bold
  EnterUnderline,   // smul
  EnterReverse,     // rev
  EnterDim,         // dim
  SetForeground,    // setaf (parameterised)
  SetBackground,    // setab (parameterised)
  KeypadXmit,       // smkx
  KeypadLocal,      // rmkx
  KeyUp,
  KeyDown,
  KeyLeft,
  KeyRight,
  KeyHome,
  KeyEnd,
  KeyBackspace,
  KeyDelete,
  KeyInsert,
  KeyPageUp,
  KeyPageDown,
  KeyBacktab,
  KeyF1,
  KeyF2,
  KeyF3,
  KeyF4,
  KeyF5,
  KeyF6,
  KeyF7,
  KeyF8,
  KeyF9,
  KeyF10,
  KeyF11,
  KeyF12,
  KeyMouse,        // kmous
  CarriageReturn,  // cr
  CursorUp1,       // cuu1
  CursorDown1,     // cud1
  CursorLeft1,     // cub1
  CursorRight1,    // cuf1
  ParmUp,          // cuu (parameterised)
  ParmDown,        // cud (parameterised)
  ParmLeft,        // cub (parameterised)
  ParmRight,       // cuf (parameterised)
  ColumnAddress,   // hpa (parameterised)
  RowAddress,      // vpa (parameterised)
  OrigPair,        // op: default colours
  AcsChars,        // acsc: pairs of a VT100 line-drawing letter and what this terminal sends for it
  EnterAcsMode,    // smacs: line-drawing set on
  ExitAcsMode,     // rmacs
  EnableAcs,       // enacs: makes smacs work (designates the line-drawing set)
  EnterPaste,      // BE (ncurses' extended name): bracketed paste on
  ExitPaste,       // BD
  EraseChars,      // ech (parameterised): blanks cells from the cursor, which stays
  ClrEol,          // el: blanks from the cursor to the end of the line
  RepeatChar,      // rep (parameterised): the character p1, p2 times in all
  CursorHome,      // home: to the top left cell
  Count,
};

struct Description {
  std::string name;
  int colors = 0;                 // 0, 8, 16, 256
  bool autoMargin = false;        // am: writing the last column wraps
  bool eatNewlineGlitch = false;  // xenl: the wrap waits for the next character
  bool backColorErase = false;    // bce: erasing fills with the current background, not the default
  std::array<std::string, static_cast<size_t>(Cap::Count)> strings{};

  bool has(Cap cap) const { return !strings[static_cast<size_t>(cap)].empty(); }
  const std::string& get(Cap cap) const { return strings[static_cast<size_t>(cap)]; }

  /// What a terminal without colours (colors == 0) can mark things with.
  bool canBold() const { return has(Cap::EnterBold); }
  bool canUnderline() const { return has(Cap::EnterUnderline); }
  bool canReverse() const { return has(Cap::EnterReverse); }
  /// The byte that draws VT100 line-drawing letter `vt100` ('q' a horizontal line, 'x' a
  /// vertical one, 'l' 'k' 'm' 'j' the corners, ...) once smacs is on; 0 where there is none.
  char lineDrawingChar(char vt100) const;
  /// sgr0 for a screen whose line-drawing set is off already: without the choice of the
  /// ordinary character set that most terminals' sgr0 carries (xterm's "\E(B", screen's SI),
  /// which would only choose again the set in effect.
  std::string plainReset() const;
};

/// The description for a TERM value: a built-in one, else the system's database through
/// `infocmp -1 -- NAME`. Errors: "exit status N", the reason infocmp could not start
/// ("exec: infocmp: no such file or directory"), "signal: killed" when it gave no answer
/// within two seconds, or "malformed infocmp: LINE". Inside tmux or screen (TMUX or STY set)
/// the description has no rep, which neither repeats as the terminals TERM names do.
base::Result<Description> findDescription(std::string_view termName);

/// Parses the text output of `infocmp -1` (also the text of the built-in descriptions). A later
/// line wins over an earlier one of the same name; "name@" cancels it.
base::Result<Description> parseInfocmp(std::string_view text);

/// The terminfo name of a capability ("smcup", "kcuu1", ...); "" for Cap::Count.
std::string_view capName(Cap cap);

/// Fills `out` with the built-in description for a TERM value (terminfo text read by
/// parseInfocmp); false when there is none.
bool builtinDescription(std::string_view termName, Description& out);

/// Expands a parameterised terminfo string (%p1 %d %i %+ ...) with up to two parameters.
std::string expandParams(std::string_view pattern, int p1, int p2 = 0);

}  // namespace term

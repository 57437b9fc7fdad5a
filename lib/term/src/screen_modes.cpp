#include "term/screen_modes.h"

namespace term {
namespace {

constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1000l";

// The length of a DEC private mode change at the front of `bytes` ("\e[?" digits and ';', then
// 'h' or 'l'), 0 when there is none; `params` gets what stands between "\e[?" and the final.
size_t privateMode(std::string_view bytes, std::string_view& params) {
  if (!bytes.starts_with("\x1b[?")) return 0;
  size_t i = 3;
  while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i == 3 || i >= bytes.size() || (bytes[i] != 'h' && bytes[i] != 'l')) return 0;
  params = bytes.substr(3, i - 3);
  return i + 1;
}

// The clear that wipes the form's picture on giving back. Where leaving the alternate screen
// puts the cursor back where the take-over found it, the clear need not move it home first.
std::string clearBeforeLeaving(const Description& d) {
  constexpr std::string_view kEraseAll = "\x1b[2J";
  const std::string& clear = d.get(Cap::ClearScreen);
  const std::string& home = d.get(Cap::CursorHome);
  const std::string& leave = d.get(Cap::ExitCaMode);
  const bool restoresCursor =
      leave.find("\x1b[?1049l") != std::string::npos || leave.find(
                                                            "\x1b"
                                                            "8") != std::string::npos;
  if (restoresCursor && !home.empty() && clear.size() == home.size() + kEraseAll.size() &&
      clear.starts_with(home) && clear.ends_with(kEraseAll)) {
    return std::string(kEraseAll);
  }
  return clear;
}

}  // namespace

std::string mergePrivateModes(std::string_view bytes) {
  std::string out;
  char openFinal = 0;  // the final of the sequence `out` ends in, still open for more modes
  while (!bytes.empty()) {
    std::string_view params;
    size_t n = privateMode(bytes, params);
    if (n == 0) {
      out += bytes.front();
      bytes.remove_prefix(1);
      openFinal = 0;
      continue;
    }
    char final = bytes[n - 1];
    if (openFinal == final) {
      out.pop_back();
      out += ';';
    } else {
      out += "\x1b[?";
    }
    out += params;
    out += final;
    openFinal = final;
    bytes.remove_prefix(n);
  }
  return out;
}

ScreenModes screenModes(const Description& d, bool mouse, bool lineDrawing) {
  const bool withMouse = mouse && d.has(Cap::KeyMouse);
  ScreenModes m;
  // The cursor goes first and the keypad last, so that the modes between them, which xterm and
  // its followers write alike, go out as one sequence.
  m.takeOver = d.get(Cap::CursorInvisible) + d.get(Cap::EnterPaste) + (withMouse ? kMouseOn : "") +
               d.get(Cap::EnterCaMode) + d.get(Cap::KeypadXmit) +
               (lineDrawing ? d.get(Cap::EnableAcs) : "");
  // The form's picture is cleared before it is left, so that nothing of it (the password's mask
  // among it) stays in the alternate screen's memory, or on the screen where there is none.
  // The attributes are reset first, so that the clear paints no colour of the form's. Without
  // line drawing the form never entered the line-drawing set, so the reset leaves it alone.
  std::string drawn = lineDrawing ? d.get(Cap::ExitAcsMode) : "";
  drawn += d.plainReset();
  drawn += clearBeforeLeaving(d);
  m.giveBack = d.get(Cap::CursorNormal) + drawn + d.get(Cap::ExitCaMode) +
               (withMouse ? kMouseOff : "") + d.get(Cap::ExitPaste) + d.get(Cap::KeypadLocal);
  m.takeOver = mergePrivateModes(m.takeOver);
  m.giveBack = mergePrivateModes(m.giveBack);
  return m;
}

}  // namespace term

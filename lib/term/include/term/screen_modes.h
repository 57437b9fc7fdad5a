#pragma once
// The bytes that take the screen over for the form and give it back. Only the modes the form
// sets are undone: the alternate screen, the hidden cursor, the keypad, mouse reporting and
// bracketed paste. The first frame clears the screen, so the take-over does not.

#include <string>
#include <string_view>

#include "term/description.h"

namespace term {

struct ScreenModes {
  std::string takeOver;
  std::string giveBack;
};

/// The take-over and give-back for `description`. `mouse`: mouse reporting is turned on (where
/// the terminal reports the mouse). `lineDrawing`: the lines are drawn through the terminal's
/// line-drawing set, which the take-over designates (enacs) and the give-back leaves (rmacs).
ScreenModes screenModes(const Description& description, bool mouse, bool lineDrawing);

/// `bytes` with each run of adjacent DEC private mode changes of one kind ("\e[?1049l\e[?1000l")
/// written as one sequence ("\e[?1049;1000l"); everything else is left as it is.
std::string mergePrivateModes(std::string_view bytes);

}  // namespace term

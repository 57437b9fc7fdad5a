#pragma once
// What the terminal tells the program: keys, text, mouse reports, a paste, a new size, or that it
// is gone.

#include <cstdint>
#include <string>
#include <variant>

namespace term {

/// The largest size the terminal ever reports (at start and in ResizeEvent); bigger windows are
/// drawn in their top left corner. 1024 columns is an 8K-wide display in a 7-pixel font, 512
/// rows a 4K-high one in an 8-pixel font: no one reads a window beyond that, and it keeps the
/// cell buffers of a frame to a few megabytes whatever size the terminal claims.
inline constexpr int kMaxWidth = 1024;
inline constexpr int kMaxHeight = 512;

/// A size in cells.
struct Size {
  int width = 0;
  int height = 0;
};

enum class Key : uint8_t {
  Char,  // a character, see KeyEvent::ch and text
  Enter,
  Tab,
  Backtab,
  Escape,
  Backspace,  // 0x7f and 0x08 alike
  Delete,
  Insert,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Unknown,  // a well-formed sequence that names no key we know
};

/// A key press. Control letters arrive as Key::Char with ctrl set and ch the lower-case
/// letter ('a' for Ctrl-A); Enter, Tab, Escape and Backspace have keys of their own.
struct KeyEvent {
  Key key = Key::Char;
  char32_t ch = 0;   // the code point, for Key::Char
  std::string text;  // the UTF-8 bytes of ch, for Key::Char without ctrl
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool operator==(const KeyEvent&) const = default;
};

enum class MouseButton : uint8_t { Left, Middle, Right, None, WheelUp, WheelDown };

/// A mouse report in zero-based cells. `press` is false for a release; `motion` is set when
/// the pointer moved with a button held.
struct MouseEvent {
  int x = 0;
  int y = 0;
  MouseButton button = MouseButton::None;
  bool press = true;
  bool motion = false;
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool operator==(const MouseEvent&) const = default;
};

/// The terminal has a new size, in cells (clamped to kMaxWidth x kMaxHeight). It also comes after
/// the program was suspended and resumed, with the size unchanged: what the terminal shows is then
/// unknown and the whole screen must be drawn again.
struct ResizeEvent {
  int width = 0;
  int height = 0;
  bool operator==(const ResizeEvent&) const = default;
};

/// Text the user pasted, between the terminal's bracketed-paste markers (which it never holds):
/// the bytes as the terminal sent them, control characters and invalid UTF-8 included. A long
/// paste comes as several events in a row, each cut where no UTF-8 sequence is split.
struct PasteEvent {
  std::string text;
  bool operator==(const PasteEvent&) const = default;
};

/// The terminal went away (end of file, EIO or hang-up): the run must end.
struct HangupEvent {
  bool operator==(const HangupEvent&) const = default;
};

using Event = std::variant<KeyEvent, MouseEvent, ResizeEvent, HangupEvent, PasteEvent>;

}  // namespace term

#pragma once
// What one log call produces before it becomes a line: when, how severe, what, and the
// key/value pairs attached to it.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace slog {

/// Severity, most severe first; a logger writes an entry when its level is at or above the
/// logger's threshold, that is, when it compares less than or equal to it.
enum class Level { Panic, Fatal, Error, Warning, Info, Debug, Trace };

/// Key/value pairs attached to an entry; std::map keeps them in byte order of the key.
using Fields = std::map<std::string, std::string>;

using Clock = std::chrono::system_clock;

/// One log entry as the formatter receives it.
struct Entry {
  Clock::time_point time;
  Level level = Level::Info;
  std::string message;
  Fields fields;
};

/// The level's word in the plain form: "panic", "fatal", "error", "warning", "info", ...
std::string_view levelWord(Level level);

/// The level's four-letter label in the terminal form: "PANI", "FATA", "ERRO", "WARN", ...
std::string_view levelLabel(Level level);

/// The level's foreground colour code (31 red, 33 yellow, 36 cyan, 37 white).
int levelColour(Level level);

}  // namespace slog

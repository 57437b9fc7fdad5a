#pragma once
// The text formatter. Every entry becomes exactly one line in one of two forms: the plain
// key=value form that log files hold, and a coloured, abbreviated form for terminals.

#include <string>
#include <string_view>

#include "slog/entry.h"

namespace slog {

/// The plain form: `time="..." level=... msg=... key=value ...` and a line feed. The msg pair
/// is left out for an empty message; fields named time, msg or level move to fields.<name>.
std::string formatPlain(const Entry& entry);

/// The terminal form: coloured four-letter label, `[elapsed]` with at least four digits, the
/// message padded to 44 code points, then the fields with coloured keys, and a line feed.
std::string formatTerminal(const Entry& entry, long long elapsedSeconds);

/// Appends `value` bare when it holds only ASCII letters, digits and "-._/@^+" (or nothing),
/// otherwise between double quotes with escapes for everything that is not printable.
void appendValue(std::string& out, std::string_view value);

/// Appends the RFC 3339 timestamp of `time` in the local time zone, to whole seconds, ending in
/// "Z" when the local offset is zero.
void appendTimestamp(std::string& out, Clock::time_point time);

/// The number of code points in `text`; a byte that is not part of valid UTF-8 counts as one.
size_t codePointCount(std::string_view text);

}  // namespace slog

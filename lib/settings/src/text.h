#pragma once
// Text helpers shared by the store and the readers it owns: ASCII case folding of keys, and
// stepping through UTF-8 for the file checks, the TOML writer and readers that check text
// themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace settings {

/// `text` with ASCII capitals lowered; other bytes, UTF-8 included, are kept.
std::string lowerAscii(std::string_view text);

/// Lowers the ASCII capitals of `text` where it stands, for a reader that owns its key already.
void lowerAsciiInPlace(std::string& text);

/// Decodes the code point that starts at `text[i]` and moves `i` past it. An ill-formed or
/// truncated sequence yields -1 and moves `i` past its maximal ill-formed part.
int32_t nextCodePoint(std::string_view text, size_t& i);

/// The first index from `i` on where the eight bytes that start there may hold `quote`, a
/// backslash, a control character or a byte outside ASCII (or where fewer than eight are
/// left): the plain text of a quoted string, skipped a word at a time. It may stop early at a
/// word that holds none of these, never late; callers go on byte by byte from there.
size_t plainRun(std::string_view text, size_t i, char quote);

/// The character a one-letter backslash escape stands for in C and the formats that took it
/// from C (`n` a line feed, `t` a tab, `"` a quote, ...), when `letter` is one of the letters a
/// format accepts, `accepted`; nullopt for any other letter.
std::optional<char> letterEscape(char letter, std::string_view accepted);

/// The UTF-8 byte order mark that editors may write in front of a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// `text` without one leading UTF-8 byte order mark, when it has one.
std::string_view withoutByteOrderMark(std::string_view text);

/// The error a reader reports for a fault at a place in its text, lines and columns counted
/// from 1: "line L: what", or "line L, column C: what" where the reader knows the column.
base::Error lineError(size_t line, std::string_view what);
base::Error lineError(size_t line, size_t column, std::string_view what);

}  // namespace settings

#pragma once
// Showing any text safely between double quotes, on one line and with nothing invisible: the
// rule that the command line's messages and the log's values share.

#include <string>
#include <string_view>

namespace base {

/// How DEL (U+007F) is shown: the command line writes it as "\x7f", like the other ASCII
/// controls; the log writes it as "\u007f", like every other character that is not printable.
enum class DelEscape { Hex, Unicode };

/// Letters, marks, numbers, punctuation and symbols (Unicode general categories L, M, N, P and
/// S) and the ASCII space: shown as they are. Everything else would be invisible or move the
/// cursor (controls, other spaces and separators, format characters), or has no agreed look
/// (private use, noncharacters, unassigned code points).
bool isPrintable(char32_t c);

/// Appends the escape of an ASCII control character (\a \b \f \n \r \t \v, else \xNN, DEL as
/// `del` says); false, with nothing appended, for any other character.
bool appendControlEscape(std::string& out, char32_t c, DelEscape del);

/// Appends `text` between double quotes: a backslash before '"' and '\\', the control escapes
/// above, \xNN for a byte that is not valid UTF-8, \uNNNN or \UNNNNNNNN for a character that is
/// not printable; printable UTF-8 as it is.
void appendQuoted(std::string& out, std::string_view text, DelEscape del);

}  // namespace base

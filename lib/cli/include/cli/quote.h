#pragma once
// Showing user-typed words safely inside messages, and the distance used for suggestions.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// The text between double quotes: backslash before '"' and '\\', C escapes (\n, \t, ...),
/// \xNN for other ASCII controls and for bytes that are not valid UTF-8, \uNNNN or \UNNNNNNNN for
/// characters that are not printable. Valid printable UTF-8 is kept as it is.
std::string quote(std::string_view text);
/// One byte between single quotes: printable ASCII as it is ('\'' and '\\' escaped), anything
/// else as an escape ('\n', '\x00', '\xc3').
std::string quoteChar(unsigned char c);
/// True when `text` may be shown between backquotes: valid UTF-8 with no backquote, no control
/// character other than tab and no byte-order mark.
bool canBackquote(std::string_view text);
/// "[`a` `b`]": each word backquoted when it can be, else double-quoted as by quote().
std::string quoteList(const std::vector<std::string>& words);
/// The least number of single-byte insertions, deletions and substitutions turning a into b.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace cli

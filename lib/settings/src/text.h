#pragma once
// Text helpers shared by the store and the readers it owns: ASCII case folding of keys, and
// stepping through UTF-8 for the file checks, the TOML writer and readers that check text
// themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

/// `text` with ASCII capitals lowered; other bytes, UTF-8 included, are kept.
std::string lowerAscii(std::string_view text);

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

}  // namespace settings

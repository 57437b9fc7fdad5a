#pragma once
// Text helpers shared by the store and the readers it owns: ASCII case folding of keys, and
// UTF-8 decoding for the file checks, the TOML writer and readers that check text themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

/// `text` with ASCII capitals lowered; other bytes, UTF-8 included, are kept.
std::string lowerAscii(std::string_view text);

/// Decodes the code point that starts at `text[i]` and moves `i` past it. An invalid sequence
/// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, truncated) yields -1
/// and moves `i` by one byte.
int32_t nextCodePoint(std::string_view text, size_t& i);

/// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace settings

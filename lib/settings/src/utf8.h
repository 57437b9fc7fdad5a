#pragma once
// UTF-8 decoding shared by the store (file checks, the TOML writer) and the readers that have
// to check text themselves.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace settings {

/// Decodes the code point that starts at `text[i]` and moves `i` past it. An invalid sequence
/// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, truncated) yields -1
/// and moves `i` by one byte.
int32_t nextCodePoint(std::string_view text, size_t& i);

/// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace settings

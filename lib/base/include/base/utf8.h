#pragma once
// Strict UTF-8: one decoder and one encoder for every library that looks inside text.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

/// One step of decoding at a position.
struct Utf8Step {
  enum class Status { kValid, kInvalid, kTruncated };
  Status status = Status::kInvalid;
  char32_t cp = 0;    ///< the code point, when valid
  size_t length = 0;  ///< bytes taken: the sequence, the ill-formed part, or what is left
  bool valid() const { return status == Status::kValid; }
};

/// Decodes the sequence that starts at text[i] (i < text.size()). Overlong forms, surrogates,
/// values above U+10FFFF and stray continuation bytes are invalid; `length` is then the
/// maximal ill-formed part (at least one byte), so a caller that shows one replacement
/// character per step follows the Unicode recommendation. A well-formed beginning cut short by
/// the end of `text` is kTruncated, for callers that wait for more bytes.
Utf8Step decodeUtf8(std::string_view text, size_t i);

/// Appends the UTF-8 form of `cp` (which must be a Unicode scalar value).
void appendUtf8(std::string& out, char32_t cp);

/// True when all of `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

/// The value of one hexadecimal digit, or -1.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace base

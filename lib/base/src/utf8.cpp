/*
 * Decodes, encodes and validates UTF-8. decodeUtf8 handles one character at an offset and reports
 * how many bytes it covers, so a caller can step through a text. isValidUtf8 does so, skipping
 * ASCII itself and decoding only from bytes of 0x80 up.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base {

// Needs i < text.size(), as the lead byte is read unchecked.
Utf8Step decodeUtf8(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {Utf8Step::Status::kValid, lead, 1};

  size_t length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // C0 and C1 could only start overlong forms, so they fall through to invalid.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Utf8Step::Status::kInvalid, 0, 1};
  }
  const size_t left = text.size() - i;
  for (size_t k = 1; k < length; ++k) {
    // The bytes so far fit but the text ends: E2 82 alone gives kTruncated with length 2.
    if (k >= left) return {Utf8Step::Status::kTruncated, 0, left};
    const unsigned char next = byte(k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
      // Length k leaves out the offending byte, so decoding can resume there: E2 41 gives 1.
      return {Utf8Step::Status::kInvalid, 0, k};
    }
    // Six bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (next & 0x3F);
  }
  return {Utf8Step::Status::kValid, cp, length};
}

// Does not check cp: surrogates and values above 0x10FFFF are the caller's to exclude.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Plain ASCII runs are the common case; skip them eight bytes at a time, without decoding.
    uint64_t word;
    if (i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      // A byte is ASCII when its top bit is clear, so byte order does not matter here.
      if ((word & 0x8080808080808080u) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decodeUtf8(text, i);
    if (!step.valid()) return false;
    i += step.length;
  }
  return true;
}

}  // namespace base

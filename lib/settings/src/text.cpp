/*
 * Small helpers without shared state for readers and writers of settings text. The scanning ones
 * take a position: nextCodePoint moves the caller's index itself, while plainRun returns a new one
 * and leaves the bytes from there to the caller. lowerAscii copies its text and hands the copy to
 * lowerAsciiInPlace.
 */
#include "text.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace settings {

std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  return text;
}

base::Error lineError(size_t line, std::string_view what) {
  return base::Error{"line " + std::to_string(line) + ": " + std::string(what)};
}

base::Error lineError(size_t line, size_t column, std::string_view what) {
  return base::Error{"line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                     std::string(what)};
}

void lowerAsciiInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  lowerAsciiInPlace(out);
  return out;
}

int32_t nextCodePoint(std::string_view text, size_t& i) {
  const base::Utf8Step step = base::decodeUtf8(text, i);
  // A step of length 0 still moves on by one byte, so a caller's loop cannot stall.
  i += step.length > 0 ? step.length : 1;
  return step.valid() ? static_cast<int32_t>(step.cp) : -1;
}

size_t plainRun(std::string_view text, size_t i, char quote) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t quotes = kOnes * static_cast<unsigned char>(quote);
  for (uint64_t w; i + sizeof w <= text.size(); i += sizeof w) {
    std::memcpy(&w, text.data() + i, sizeof w);
    // Each term sets the top bit of a byte that must stop the run. With quote 0x22, a byte 0x22
    // becomes 0 under the XOR, and 0 - 1 borrows into its top bit; 'a' (0x61) becomes 0x43, then
    // 0x42, and stays clear.
    const uint64_t special = hasZero(w ^ quotes) | hasZero(w ^ (kOnes * '\\')) |
                             ((w - kOnes * 0x20) & ~w & kHighs) | (w & kHighs);
    if (special != 0) break;
  }
  return i;
}

std::optional<char> letterEscape(char letter, std::string_view accepted) {
  // Checked first, so an escape known below is still refused to a format that does not list it.
  if (accepted.find(letter) == std::string_view::npos) return std::nullopt;
  switch (letter) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '"':
    case '\'':
    case '\\':
      return letter;
    default:
      return std::nullopt;
  }
}

}  // namespace settings

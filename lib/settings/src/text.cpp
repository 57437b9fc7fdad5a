#include "text.h"

#include "base/utf8.h"

namespace settings {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

int32_t nextCodePoint(std::string_view text, size_t& i) {
  const base::Utf8Step step = base::decodeUtf8(text, i);
  i += step.length > 0 ? step.length : 1;
  return step.valid() ? static_cast<int32_t>(step.cp) : -1;
}

std::optional<char> letterEscape(char letter, std::string_view accepted) {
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

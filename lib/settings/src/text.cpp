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

}  // namespace settings

/*
 * Renders user-typed words for messages and measures how far apart two words are. quoteList asks
 * canBackquote about each word and falls back to quote, so a word that fails the check appears
 * escaped. The functions share no state. editDistance compares bytes and does not fold case, which
 * is why suggestionsFor lowers both words first.
 */
#include "cli/quote.h"

#include <algorithm>
#include <cstdint>

#include "base/quote.h"
#include "base/utf8.h"

namespace cli {

std::string quote(std::string_view text) {
  std::string out;
  base::appendQuoted(out, text, base::DelEscape::Hex);
  return out;
}

std::string quoteChar(unsigned char c) {
  std::string out = "'";
  if (c == '\'' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c >= 0x80) {
    // A lone byte of a multi-byte character is no character: show the byte.
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  } else if (!base::appendControlEscape(out, c, base::DelEscape::Hex)) {
    out += static_cast<char>(c);
  }
  out += '\'';
  return out;
}

bool canBackquote(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    base::Utf8Step d = base::decodeUtf8(text, i);
    if (!d.valid()) return false;
    char32_t c = d.cp;
    // DEL and the C1 controls (0x7f to 0x9f) can arrive as well-formed UTF-8, so the validity
    // check above does not stop them.
    if (c == '`' || c == 0xfeff || ((c < 0x20 || (c >= 0x7f && c < 0xa0)) && c != '\t')) {
      return false;
    }
    i += d.length;
  }
  return true;
}

std::string quoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    if (canBackquote(words[i])) {
      out += '`';
      out += words[i];
      out += '`';
    } else {
      out += quote(words[i]);
    }
  }
  out += ']';
  return out;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Two rows over the shorter word: memory stays small for a very long typed word.
  if (a.size() < b.size()) std::swap(a, b);
  std::vector<std::size_t> prev(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t substitute = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({prev[j] + 1, row[j - 1] + 1, substitute});
    }
    std::swap(prev, row);
  }
  // The last swap left the final row in prev. For "add" and "ad" the rows end in 2, 1, 0, 1,
  // giving 1; with b empty the result is a.size().
  return prev[b.size()];
}

}  // namespace cli

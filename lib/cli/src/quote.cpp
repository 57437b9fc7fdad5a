#include "cli/quote.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

/// Characters that would be invisible or would move the cursor: controls, spaces other than the
/// ASCII one, format characters, separators, private use and noncharacters. Unassigned code
/// points count as printable: without the full character tables that is the cheaper mistake.
bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c < 0x7f) return true;
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kHidden[] = {
      {0x80, 0xa0},       {0xad, 0xad},        {0x600, 0x605},     {0x61c, 0x61c},
      {0x6dd, 0x6dd},     {0x70f, 0x70f},      {0x890, 0x891},     {0x8e2, 0x8e2},
      {0x1680, 0x1680},   {0x180e, 0x180e},    {0x2000, 0x200f},   {0x2028, 0x202f},
      {0x205f, 0x206f},   {0x3000, 0x3000},    {0xe000, 0xf8ff},   {0xfdd0, 0xfdef},
      {0xfeff, 0xfeff},   {0xfff9, 0xfffb},    {0x110bd, 0x110bd}, {0x110cd, 0x110cd},
      {0x13430, 0x1343f}, {0x1bca0, 0x1bca3},  {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
      {0xe0020, 0xe007f}, {0xf0000, 0x10ffff},
  };
  if ((c & 0xfffe) == 0xfffe) return false;  // U+xFFFE and U+xFFFF in every plane
  for (const Range& r : kHidden) {
    if (c >= r.lo && c <= r.hi) return false;
  }
  return true;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

/// Appends the escape for an ASCII control, or returns false when `c` has none of its own.
bool appendControlEscape(std::string& out, char32_t c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return true;
    case '\b':
      out += "\\b";
      return true;
    case '\f':
      out += "\\f";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\v':
      out += "\\v";
      return true;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7f) {
    out += "\\x";
    appendHex(out, c, 2);
    return true;
  }
  return false;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    base::Utf8Step d = base::decodeUtf8(text, i);
    if (!d.valid()) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    char32_t c = d.cp;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (printable(c)) {
      out.append(text.substr(i, d.length));
    } else if (!appendControlEscape(out, c)) {
      out += c < 0x10000 ? "\\u" : "\\U";
      appendHex(out, c, c < 0x10000 ? 4 : 8);
    }
    i += d.length;
  }
  out += '"';
  return out;
}

std::string quoteChar(unsigned char c) {
  std::string out = "'";
  if (c == '\'' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c >= 0x80) {
    // A lone byte of a multi-byte character is no character: show the byte.
    out += "\\x";
    appendHex(out, c, 2);
  } else if (!appendControlEscape(out, c)) {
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
  return prev[b.size()];
}

}  // namespace cli

#include "cli/quote.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

/// Letters, marks, numbers, punctuation and symbols (Unicode general categories L, M, N, P and S)
/// and the ASCII space are shown as they are. Everything else would be invisible or move the
/// cursor (controls, other spaces and separators, format characters), or has no agreed look
/// (private use, noncharacters, unassigned code points), and is escaped. The log line (lib/slog,
/// format.cpp) shows exactly the same characters by the same rule; keep the two alike.
bool printable(char32_t c) {
  if (c == U' ') return true;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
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

#include "base/quote.h"

#include <utf8proc.h>

#include <cstdint>

#include "base/utf8.h"

namespace base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

}  // namespace

bool isPrintable(char32_t c) {
  if (c == U' ') return true;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

bool appendControlEscape(std::string& out, char32_t c, DelEscape del) {
  static constexpr char kLetters[] = "abtnvfr";  // \a (7) to \r (13), in code order
  if (c >= U'\a' && c <= U'\r') {
    out += '\\';
    out += kLetters[c - U'\a'];
    return true;
  }
  if (c < 0x20 || (c == 0x7f && del == DelEscape::Hex)) {
    out += "\\x";
    appendHex(out, c, 2);
    return true;
  }
  return false;
}

void appendQuoted(std::string& out, std::string_view text, DelEscape del) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decodeUtf8(text, i);
    if (!step.valid()) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    const char32_t c = step.cp;
    if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (isPrintable(c)) {
      out.append(text.substr(i, step.length));
    } else if (!appendControlEscape(out, c, del)) {
      out += c < 0x10000 ? "\\u" : "\\U";
      appendHex(out, c, c < 0x10000 ? 4 : 8);
    }
    i += step.length;
  }
  out += '"';
}

}  // namespace base

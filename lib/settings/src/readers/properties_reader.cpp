// Java properties files, read the way java.util.Properties loads them: logical lines joined from
// natural lines ending in an odd number of backslashes, a key ended by the first unescaped '=',
// ':' or blank, and the escapes of the format. The text arrives as UTF-8 (a file that is not
// valid UTF-8 was read as the format's own ISO 8859-1); \uXXXX escapes become UTF-8 as well.

#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

// The format's white space; a line feed or carriage return is never part of it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The UTF-16 unit of a "\uXXXX" at `at` (pointing at the backslash), or -1.
long escapedUnit(std::string_view in, size_t at) {
  if (at + 6 > in.size() || in[at] != '\\' || in[at + 1] != 'u') return -1;
  long unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int d = base::hexDigitValue(in[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

constexpr char32_t kReplacement = 0xFFFD;

// Resolves the escapes of a key or value into `out`. The format writes characters outside Latin-1
// as UTF-16 surrogate pairs of two escapes; a pair becomes one code point, and a lone half (which
// no UTF-8 text can hold) becomes U+FFFD.
bool unescapeInto(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 == in.size()) break;  // a lone backslash at the very end stands for nothing
    const char e = in[++i];
    if (const auto escaped = letterEscape(e, "tnrf")) {
      out += *escaped;
      continue;
    }
    switch (e) {
      case 'u': {
        const long unit = escapedUnit(in, i - 1);
        if (unit < 0) return false;
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const long low = escapedUnit(in, i + 1);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            base::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            i += 6;
          } else {
            base::appendUtf8(out, kReplacement);
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          base::appendUtf8(out, kReplacement);
        } else {
          base::appendUtf8(out, static_cast<char32_t>(unit));
        }
        break;
      }
      default:
        out += e;
        break;  // any other escaped character stands for itself
    }
  }
  return true;
}

// Resolves the escapes of `text`, which then views `out`; a text without a backslash, as most
// are, is left as it stands in the file.
bool unescape(std::string_view& text, std::string& out) {
  if (text.find('\\') == std::string_view::npos) return true;
  if (!unescapeInto(text, out)) return false;
  text = out;
  return true;
}

}  // namespace

ReadResult readProperties(std::string_view text, std::shared_ptr<const std::string> owner) {
  Tree root(text, std::move(owner));
  Budget budget;
  const size_t n = text.size();
  size_t pos = 0;
  size_t line = 1;

  // Moves past the line end at `pos`, if any: "\n", "\r" or "\r\n".
  auto endLine = [&] {
    if (pos < n && text[pos] == '\r') {
      ++pos;
      if (pos < n && text[pos] == '\n') ++pos;
    } else if (pos < n && text[pos] == '\n') {
      ++pos;
    }
    ++line;
  };
  auto restOfLine = [&] {
    // A line ends at its first "\n" or "\r"; the two searches run a word at a time.
    const size_t start = pos;
    const char* begin = text.data() + pos;
    const auto* end = static_cast<const char*>(std::memchr(begin, '\n', n - pos));
    if (end == nullptr) end = text.data() + n;
    if (const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', size_t(end - begin)))) {
      end = cr;
    }
    pos = static_cast<size_t>(end - text.data());
    return text.substr(start, pos - start);
  };

  std::string logical;
  std::string keyCopy;
  std::string valueCopy;
  while (pos < n) {
    while (pos < n && isBlank(text[pos])) ++pos;
    if (pos == n) break;
    if (isLineEnd(text[pos])) {  // blank line
      endLine();
      continue;
    }
    if (text[pos] == '#' || text[pos] == '!') {  // a comment never continues on the next line
      restOfLine();
      endLine();
      continue;
    }

    // Join the natural lines of one logical line; a continuation loses its leading blanks. A
    // continuation that has gathered nothing yet (a natural line of only "\\") leaves the next
    // line to begin the logical line afresh, so it may be blank or a comment, as the JDK reads.
    const size_t firstLine = line;
    // A logical line of one natural line, as most are, is read where it stands; one joined
    // from several is gathered in `logical`.
    std::string_view whole;
    bool joined = false;
    logical.clear();
    bool restart = false;
    bool cutByEnd = false;  // the file ends in a continuation that gathered nothing
    for (;;) {
      std::string_view natural = restOfLine();
      size_t backslashes = 0;
      while (backslashes < natural.size() && natural[natural.size() - 1 - backslashes] == '\\') {
        ++backslashes;
      }
      const bool continues = backslashes % 2 == 1;
      if (!continues && !joined) {
        whole = natural;
        break;
      }
      if (continues) natural.remove_suffix(1);
      logical.append(natural);
      joined = true;
      if (!continues) break;
      if (pos == n) {
        cutByEnd = true;
        break;
      }
      // The JDK reads a continuation that gathered nothing as an empty line when the file ends
      // right after its "\n" or "\r", but not after a "\r\n", nor after blanks.
      const bool crlf = pos + 1 < n && text[pos] == '\r' && text[pos + 1] == '\n';
      endLine();
      const bool atEnd = pos == n && !crlf;
      while (pos < n && isBlank(text[pos])) ++pos;
      if (logical.empty()) {
        if (atEnd) {
          cutByEnd = true;
        } else {
          restart = true;
        }
        break;
      }
    }
    if (restart) continue;
    if (joined) whole = logical;
    if (pos < n) endLine();
    // An empty logical line is nothing, except where the file ends in a continuation that
    // gathered nothing: the JDK then reads an empty key with an empty value, and so does this.
    if (whole.empty() && !cutByEnd) continue;

    // The key ends at the first unescaped separator; blanks, then at most one '=' or ':', then
    // blanks again part it from the value, whose trailing blanks are kept.
    // The walk counts the key's levels too, which an escape can change: a key with one is
    // counted again once its escapes are resolved.
    size_t keyEnd = 0;
    size_t levels = 1;
    bool escapes = false;
    for (; keyEnd < whole.size(); ++keyEnd) {
      const char c = whole[keyEnd];
      if (c == '=' || c == ':' || isBlank(c)) break;
      levels += c == '.';
      if (c == '\\') {
        escapes = true;
        if (keyEnd + 1 < whole.size()) ++keyEnd;  // the next character stands for itself
      }
    }
    size_t valueStart = keyEnd;
    bool separator = false;
    while (valueStart < whole.size()) {
      const char c = whole[valueStart];
      if (isBlank(c)) {
        ++valueStart;
      } else if (!separator && (c == '=' || c == ':')) {
        separator = true;
        ++valueStart;
      } else {
        break;
      }
    }

    std::string_view key = whole.substr(0, keyEnd);
    std::string_view value = whole.substr(valueStart);
    if (!unescape(key, keyCopy) || !unescape(value, valueCopy)) {
      return lineError(firstLine, "malformed \\uxxxx encoding");
    }
    if (escapes) {
      levels = 1;
      for (const char c : key) levels += c == '.';
    }
    if (levels > static_cast<size_t>(kMaxDepth)) {
      return lineError(firstLine, "key nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    // Lowered by the tree, so that of two keys that differ only in case the later one wins.
    if (!setPath(root, key, value, budget)) return Budget::exhausted();
  }
  return root;
}

}  // namespace settings

// TOML settings files, parsed by toml++ used header-only in this one translation unit (its
// Debian CMake target would link the shared library and its start-up cost).

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#define TOML_ENABLE_WINDOWS_COMPAT 0
// Some malformed input ("[.a]") trips an internal assertion of toml++ in builds without NDEBUG;
// the error path right after it reports the input properly, which is what every build needs.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// An error that names the line of text[at], the way the parser's own errors do.
base::Error errorAt(std::string_view text, size_t at, std::string_view what) {
  size_t line = 1;
  for (size_t k = 0; k < at && k < text.size(); ++k) line += text[k] == '\n';
  return base::Error{"line " + std::to_string(line) + ": " + std::string(what)};
}

// Appends the non-ASCII character at text[i] as a TOML escape and moves i past it.
base::Result<void> appendEscaped(std::string_view text, size_t& i, std::string& out) {
  const size_t at = i;
  const int32_t cp = nextCodePoint(text, i);
  if (cp < 0) return errorAt(text, at, "not UTF-8");
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, cp > 0xFFFF ? "\\U%08X" : "\\u%04X",
                static_cast<unsigned>(cp));
  out += buffer;
  return {};
}

// Copies the string whose opening quote is at text[i] to `out` with every non-ASCII character
// escaped; a literal string that holds one becomes a basic string, since it cannot escape.
// Returns the index after the string (a string left open ends where the parser will fail).
base::Result<size_t> copyString(std::string_view text, size_t i, std::string& out) {
  const size_t n = text.size();
  const char quote = text[i];
  const bool literal = quote == '\'';
  const bool multiLine = i + 2 < n && text[i + 1] == quote && text[i + 2] == quote;
  const std::string_view closing = multiLine ? text.substr(i, 3) : text.substr(i, 1);
  i += closing.size();
  bool convert = false;  // the literal string is rewritten as a basic one
  if (literal) {
    for (size_t k = i; k < n && (multiLine || text[k] != '\n'); ++k) {
      if (text.substr(k, closing.size()) == closing) break;
      if (!isAscii(text[k])) {
        convert = true;
        break;
      }
    }
  }
  const char written = convert ? '"' : quote;
  out.append(closing.size(), written);
  while (i < n) {
    const char c = text[i];
    if (text.substr(i, closing.size()) == closing) {
      // A multi-line string ends at the first run of three or more quotes, which may carry up
      // to two quotes of content before the closing three.
      size_t run = closing.size();
      while (multiLine && run < 5 && i + run < n && text[i + run] == quote) ++run;
      out.append(run - closing.size(), quote);
      out.append(closing.size(), written);
      // A '"' right after a string is never valid TOML; after a literal string rewritten as a
      // basic one it would become content of it instead ('''a'''" would read as a").
      if (convert && i + run < n && text[i + run] == '"') {
        return errorAt(text, i + run, "unexpected '\"' after a string");
      }
      return i + run;
    }
    if (!multiLine && c == '\n') return i;
    if (!isAscii(c)) {
      if (auto ok = appendEscaped(text, i, out); !ok) return ok.error();
      continue;
    }
    if (convert && (c == '\\' || c == '"')) {
      out += '\\';
      out += c;
      ++i;
      continue;
    }
    if (!literal && c == '\\') {
      // A backslash before a non-ASCII character is no escape; written as "\" and "\u...." it
      // would turn into one.
      if (i + 1 < n && !isAscii(text[i + 1])) return errorAt(text, i, "invalid escape");
      out += c;
      if (i + 1 < n) out += text[i + 1];
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return i;
}

// Two faults of toml++ 3.3 are reachable from a file, so this pass stands between the file and
// the parser:
// - it recurses once per segment of a dotted key and overflows the stack on tens of thousands
//   of them (arrays and inline tables it bounds itself, but only at 256 levels): such input is
//   refused;
// - its whitespace test reaches __builtin_unreachable, undefined behaviour, for most non-ASCII
//   characters, and it asks that of characters in many places, even looking ahead over a bare
//   value across a line break. So the parser is given pure ASCII: non-ASCII text in strings
//   becomes escapes (literal strings become basic ones), in comments "?", and anywhere else,
//   where TOML does not allow it, it is refused.
// Only strings need finding for this: a quote opens one only where a key or a value begins,
// and a key and a value differ in what may come before it.
//
// What this pass must keep: the text it hands to toml++ is valid TOML exactly when the file is,
// and holds the same keys and values. Every rewrite above is chosen so (an escape for the
// character it stands for, "?" for a comment character), and where a rewrite could change what
// follows it, the input is refused here. tests/settings/reference_test.py holds the pass to this
// against Python's tomllib on generated documents.
base::Result<std::string> toAsciiToml(std::string_view text) {
  enum class Open { Header, Array, Table };
  std::vector<Open> open;
  bool expectKey = true;  // a key comes next, not a value
  char previous = '\n';   // the last character outside strings, blanks and comments
  int dots = 0;           // dots since the last character that ends a key
  // The values the parser would make, counted from above so that toml++ never builds a tree
  // beyond the limit: each "=" makes one, each "," or "[" at most one more (a "[" twice: the
  // array and its first item), each "{" one, and each dot of a key a table.
  Budget budget;
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // the parser would skip a BOM too
  while (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      out += c;
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < n && text[i] != '\n') {
        if (isAscii(text[i])) {
          out += text[i++];
        } else if (const size_t at = i; nextCodePoint(text, i) < 0) {
          return errorAt(text, at, "not UTF-8");
        } else {
          out += '?';
        }
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      const bool inArray = !open.empty() && open.back() == Open::Array;
      const bool opens = expectKey ? previous == '\n' || previous == '[' || previous == '{' ||
                                         previous == ',' || previous == '.'
                                   : previous == '=' || previous == '[' || previous == ',' ||
                                         (previous == '\n' && inArray);
      if (opens) {
        auto end = copyString(text, i, out);
        if (!end) return end.error();
        i = *end;
        previous = c;
        continue;
      }
    }
    if (!isAscii(c)) return errorAt(text, i, "non-ASCII character outside a string or comment");
    const size_t cost = c == '[' ? 2 : c == '=' || c == ',' || c == '{' || c == '.' ? 1 : 0;
    if (cost > 0 && !budget.spend(cost)) return errorAt(text, i, Budget::exhausted().message);
    switch (c) {
      case '.':
        if (++dots > kMaxDepth) {
          return errorAt(text, i, "key with more than " + std::to_string(kMaxDepth) + " parts");
        }
        break;
      case '[':
      case '{':
        dots = 0;
        if (open.size() >= static_cast<size_t>(kMaxDepth) + 2) {
          return errorAt(text, i, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        if (c == '{') {
          open.push_back(Open::Table);
          expectKey = true;
        } else if (expectKey && (open.empty() || open.back() == Open::Header)) {
          open.push_back(Open::Header);  // [table] or [[array of tables]]
        } else {
          open.push_back(Open::Array);
          expectKey = false;
        }
        break;
      case ']':
      case '}':
        dots = 0;
        if (!open.empty()) open.pop_back();
        expectKey = false;
        break;
      case ',':
        dots = 0;
        expectKey = !open.empty() && open.back() == Open::Table;
        break;
      case '=':
        dots = 0;
        expectKey = false;
        break;
      case '\n':
        dots = 0;
        if (open.empty() || open.back() == Open::Header) expectKey = true;
        break;
      default:
        break;
    }
    out += c;
    previous = c;
    ++i;
  }
  return out;
}

std::string twoDigits(int v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", v);
  return buffer;
}

std::string dateText(const toml::date& d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", static_cast<int>(d.year),
                static_cast<int>(d.month), static_cast<int>(d.day));
  return buffer;
}

std::string timeText(const toml::time& t) {
  std::string out = twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
  if (t.nanosecond != 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%09u", static_cast<unsigned>(t.nanosecond));
    std::string fraction = buffer;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out;
}

std::string dateTimeText(const toml::date_time& dt) {
  std::string out = dateText(dt.date) + "T" + timeText(dt.time);
  if (dt.offset) {
    const int minutes = dt.offset->minutes;
    if (minutes == 0) {
      out += "Z";
    } else {
      const int magnitude = minutes < 0 ? -minutes : minutes;
      out += minutes < 0 ? "-" : "+";
      out += twoDigits(magnitude / 60) + ":" + twoDigits(magnitude % 60);
    }
  }
  return out;
}

std::string floatText(double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

class Converter {
 public:
  base::Result<void> table(const toml::table& in, Value& out, int depth) {
    if (auto ok = enter(depth); !ok) return ok;
    out = Value::makeTable();
    // toml++ keys are case-sensitive and kept in byte order. Keys that differ only in case
    // become one: two tables ([Server] and [server.tls]) merge, otherwise the one written later
    // in the file wins, as a duplicate would.
    std::map<std::string, toml::source_position> where;
    for (auto&& [key, node] : in) {
      std::string name = lowerAscii(key.str());
      const toml::source_position at = key.source().begin;
      Value child;
      if (auto ok = value(node, child, depth); !ok) return ok;
      const auto seen = where.find(name);
      if (seen == where.end()) {
        where.emplace(name, at);
        out.table.emplace(std::move(name), std::move(child));
        continue;
      }
      Value& stored = out.table[name];
      const bool later = seen->second.line < at.line ||
                         (seen->second.line == at.line && seen->second.column < at.column);
      if (later) {
        seen->second = at;
        mergeInto(stored, std::move(child));
      } else {
        mergeInto(child, std::move(stored));
        stored = std::move(child);
      }
    }
    return {};
  }

 private:
  base::Result<void> enter(int depth) {
    if (depth > kMaxDepth) {
      return base::Error{"nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
    }
    return count();
  }

  base::Result<void> count() {
    if (++nodes_ > kMaxNodes) {
      return base::Error{"more than " + std::to_string(kMaxNodes) + " values"};
    }
    return {};
  }

  base::Result<void> value(const toml::node& node, Value& out, int depth) {
    switch (node.type()) {
      case toml::node_type::table:
        return table(*node.as_table(), out, depth + 1);
      case toml::node_type::array: {
        if (auto ok = enter(depth + 1); !ok) return ok;
        out = Value::makeList();
        for (const toml::node& item : *node.as_array()) {
          Value child;
          if (auto ok = value(item, child, depth + 1); !ok) return ok;
          out.list.push_back(std::move(child));
        }
        return {};
      }
      case toml::node_type::string:
        out = Value::text(std::string(node.as_string()->get()));
        break;
      case toml::node_type::integer:
        out = Value::text(std::to_string(node.as_integer()->get()));
        break;
      case toml::node_type::floating_point:
        out = Value::text(floatText(node.as_floating_point()->get()));
        break;
      case toml::node_type::boolean:
        out = Value::text(node.as_boolean()->get() ? "true" : "false");
        break;
      case toml::node_type::date:
        out = Value::text(dateText(node.as_date()->get()));
        break;
      case toml::node_type::time:
        out = Value::text(timeText(node.as_time()->get()));
        break;
      case toml::node_type::date_time:
        out = Value::text(dateTimeText(node.as_date_time()->get()));
        break;
      case toml::node_type::none:
        return base::Error{"value of no type"};
    }
    return count();
  }

  size_t nodes_ = 0;
};

}  // namespace

base::Result<Value> readToml(std::string_view text) {
  const auto ascii = toAsciiToml(text);
  if (!ascii) return ascii.error();
  toml::parse_result parsed = toml::parse(*ascii);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    const toml::source_position at = error.source().begin;
    return base::Error{"line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
                       ": " + std::string(error.description())};
  }
  Value root;
  Converter converter;
  if (auto ok = converter.table(parsed.table(), root, 1); !ok) return ok.error();
  return root;
}

}  // namespace settings

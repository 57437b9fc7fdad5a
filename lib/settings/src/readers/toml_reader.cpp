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

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool isBareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// toml++ 3.3 and 3.4 ask whether a character is whitespace in many places, even looking ahead
// over a bare value across a line break, and for most non-ASCII characters that test reaches
// TOML_UNREACHABLE: undefined behaviour. For these versions the parser is given pure ASCII:
// non-ASCII text in strings becomes escapes (literal strings become basic ones), in comments
// "?", and anywhere else, where TOML does not allow it, it is refused before parsing. A test
// (TomlLibrary) runs the library itself on such text and fails when this no longer matches.
constexpr bool kParserNeedsAscii = TOML_LIB_MAJOR == 3 && TOML_LIB_MINOR <= 4;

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

// Finds the end of the string whose opening quote is at text[i] and returns the index after it
// (a string left open ends where the parser will fail). With `out`, copies the string there
// with every non-ASCII character escaped; a literal string that holds one becomes a basic
// string, since it cannot escape.
base::Result<size_t> copyString(std::string_view text, size_t i, std::string* out) {
  const size_t n = text.size();
  const char quote = text[i];
  const bool literal = quote == '\'';
  const bool multiLine = i + 2 < n && text[i + 1] == quote && text[i + 2] == quote;
  const std::string_view closing = multiLine ? text.substr(i, 3) : text.substr(i, 1);
  i += closing.size();
  bool convert = false;  // the literal string is rewritten as a basic one
  if (literal && out != nullptr) {
    for (size_t k = i; k < n && (multiLine || text[k] != '\n'); ++k) {
      if (text.substr(k, closing.size()) == closing) break;
      if (!isAscii(text[k])) {
        convert = true;
        break;
      }
    }
  }
  const char written = convert ? '"' : quote;
  if (out != nullptr) out->append(closing.size(), written);
  while (i < n) {
    const char c = text[i];
    if (c == quote && text.substr(i, closing.size()) == closing) {
      // A multi-line string ends at the first run of three or more quotes, which may carry up
      // to two quotes of content before the closing three.
      size_t run = closing.size();
      while (multiLine && run < 5 && i + run < n && text[i + run] == quote) ++run;
      if (out != nullptr) {
        out->append(run - closing.size(), quote);
        out->append(closing.size(), written);
      }
      // A '"' right after a string is never valid TOML; after a literal string rewritten as a
      // basic one it would become content of it instead ('''a'''" would read as a").
      if (convert && i + run < n && text[i + run] == '"') {
        return errorAt(text, i + run, "unexpected '\"' after a string");
      }
      return i + run;
    }
    if (!multiLine && c == '\n') return i;
    if (out == nullptr) {
      i += !literal && c == '\\' && i + 1 < n ? 2 : 1;
      i = plainRun(text, i, quote);
      continue;
    }
    if (!isAscii(c)) {
      if (auto ok = appendEscaped(text, i, *out); !ok) return ok.error();
      continue;
    }
    if (convert && (c == '\\' || c == '"')) {
      *out += '\\';
      *out += c;
      ++i;
      continue;
    }
    if (!literal && c == '\\') {
      // A backslash before a non-ASCII character is no escape; written as "\" and "\u...." it
      // would turn into one.
      if (i + 1 < n && !isAscii(text[i + 1])) return errorAt(text, i, "invalid escape");
      const size_t length = i + 1 < n ? 2 : 1;  // a backslash that ends the file stands alone
      out->append(text, i, length);
      i += length;
      continue;
    }
    *out += c;
    ++i;
  }
  return i;
}

// The name a quoted key stands for, so that "a", 'a' and "\u0061" are one key. What the
// parser will refuse (a bad escape) needs no exact name.
void decodeKey(std::string_view body, bool literal, std::string& name) {
  if (literal) {
    name.assign(body);
    return;
  }
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      name += body[i];
      continue;
    }
    const char letter = body[++i];
    if (letter == 'u' || letter == 'U') {
      const size_t digits = letter == 'u' ? 4 : 8;
      char32_t cp = 0;
      bool ok = i + digits < body.size();
      for (size_t k = 1; ok && k <= digits; ++k) {
        const int d = base::hexDigitValue(body[i + k]);
        ok = d >= 0;
        cp = cp * 16 + static_cast<char32_t>(d);
      }
      if (ok && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        base::appendUtf8(name, cp);
        i += digits;
        continue;
      }
    } else if (const auto escaped = letterEscape(letter, "btnfr\"\\")) {
      name += *escaped;
      continue;
    }
    name += '\\';
    name += letter;
  }
}

// The pass that stands between a file and toml++. It walks the document's structure (headers,
// keys, values) without building it, so that the parser never builds more than the limits
// allow:
// - it counts the values TOML defines (every scalar, array and table below the top, the tables
//   that headers and dotted keys make included, each once) and refuses the file at the first
//   value past kMaxNodes;
// - toml++ recurses once per segment of a dotted key and overflows the stack on tens of
//   thousands of them (arrays and inline tables it bounds itself, but only at 256 levels): keys
//   of more than kMaxDepth parts and deeper nesting are refused;
// - where the parser needs pure ASCII (kParserNeedsAscii), it writes the text rewritten.
// What the rewrite must keep: the text it hands to toml++ is valid TOML exactly when the file
// is, and holds the same keys and values. Every rewrite is chosen so (an escape for the
// character it stands for, "?" for a comment character), and where a rewrite could change what
// follows it, the input is refused here. Input that this pass finds malformed is refused here
// too, as toml++ would refuse it. tests/settings/reference_test.py holds the pass to this
// against Python's tomllib on generated documents.
class Scanner {
 public:
  Scanner(std::string_view text, bool rewrite) : text_(text), rewrite_(rewrite) {
    if (rewrite_) out_.reserve(text.size() + text.size() / 8);
  }

  // Frees the rewritten text.
  void release() { std::string().swap(out_); }

  // The text for the parser: the file's own, or its rewritten form.
  base::Result<std::string_view> run() {
    for (;;) {
      if (auto ok = skipSpace(true); !ok) return ok.error();
      if (atEnd()) break;
      auto ok = text_[pos_] == '[' ? header() : keyValue(current_, 0);
      if (!ok) return ok.error();
      if (auto end = lineEnd(); !end) return end.error();
    }
    if (!rewrite_) return text_;
    flush(text_.size());
    return std::string_view(out_);
  }

 private:
  using TableId = uint32_t;
  static constexpr TableId kRoot = 0;

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek(size_t ahead = 0) const { return at(pos_ + ahead); }
  char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  base::Error error(std::string_view what) const { return errorAt(text_, pos_, what); }
  base::Error unexpected() const {
    if (!atEnd() && !isAscii(text_[pos_])) {
      return error("non-ASCII character outside a string or comment");
    }
    return error(atEnd() ? "unexpected end of the file" : "unexpected character");
  }
  base::Error tooDeep() const {
    return error("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }

  base::Result<void> spend() {
    if (!budget_.spend()) return error(Budget::exhausted().message);
    return {};
  }

  void flush(size_t upTo) {
    out_.append(text_, copied_, upTo - copied_);
    copied_ = upTo;
  }

  // Blanks and comments; line ends too when `newlines` is set.
  base::Result<void> skipSpace(bool newlines) {
    while (!atEnd()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || (newlines && c == '\n')) {
        ++pos_;
      } else if (c == '#') {
        if (auto ok = comment(); !ok) return ok;
      } else {
        break;
      }
    }
    return {};
  }

  base::Result<void> comment() {
    while (!atEnd() && text_[pos_] != '\n') {
      if (isAscii(text_[pos_])) {
        ++pos_;
        continue;
      }
      const size_t start = pos_;
      if (nextCodePoint(text_, pos_) < 0) return errorAt(text_, start, "not UTF-8");
      if (rewrite_) {
        flush(start);
        out_ += '?';
        copied_ = pos_;
      }
    }
    return {};
  }

  // After an item at the top level: blanks, a comment, then the line's end or the file's.
  base::Result<void> lineEnd() {
    if (auto ok = skipSpace(false); !ok) return ok;
    if (atEnd() || text_[pos_] == '\n') return {};
    return unexpected();
  }

  base::Result<void> string() {
    const size_t start = pos_;
    const bool copy = rewrite_ && hasNonAscii(start);
    if (copy) flush(start);
    auto end = copyString(text_, start, copy ? &out_ : nullptr);
    if (!end) return end.error();
    pos_ = *end;
    if (copy) copied_ = pos_;
    return {};
  }

  // Whether the string that opens at text_[start] holds non-ASCII text; only such strings are
  // rewritten. It looks no further than the string's end (or its line's end for a string on
  // one line), so every byte is looked at a bounded number of times.
  bool hasNonAscii(size_t start) const {
    const char quote = text_[start];
    const bool multiLine = at(start + 1) == quote && at(start + 2) == quote;
    for (size_t k = start + (multiLine ? 3 : 1); k < text_.size(); ++k) {
      const char c = text_[k];
      if (!isAscii(c)) return true;
      if (quote == '"' && c == '\\') {
        ++k;
        if (k < text_.size() && !isAscii(text_[k])) return true;
        continue;
      }
      if (c == quote && (!multiLine || (at(k + 1) == quote && at(k + 2) == quote))) return false;
      if (!multiLine && c == '\n') return false;
    }
    return false;
  }

  // One segment of a key, as the name it stands for.
  base::Result<void> keySegment(std::string& name) {
    name.clear();
    const char quote = peek();
    if (quote == '"' || quote == '\'') {
      if (peek(1) == quote && peek(2) == quote) return error("a key cannot be a multi-line string");
      const size_t start = pos_;
      if (auto ok = string(); !ok) return ok;
      if (pos_ - start < 2 || text_[pos_ - 1] != quote) return error("unterminated string");
      decodeKey(text_.substr(start + 1, pos_ - start - 2), quote == '\'', name);
      return {};
    }
    const size_t start = pos_;
    while (!atEnd() && isBareKeyChar(text_[pos_])) ++pos_;
    if (pos_ == start) return unexpected();
    name.assign(text_.substr(start, pos_ - start));
    return {};
  }

  // A dotted key into segments_: at most kMaxDepth segments.
  base::Result<void> key() {
    size_t count = 0;
    for (;;) {
      if (count == segments_.size()) segments_.emplace_back();
      if (auto ok = keySegment(segments_[count]); !ok) return ok;
      ++count;
      if (auto ok = skipSpace(false); !ok) return ok;
      if (peek() != '.') break;
      if (count >= static_cast<size_t>(kMaxDepth)) {
        return error("key with more than " + std::to_string(kMaxDepth) + " parts");
      }
      ++pos_;
      if (auto ok = skipSpace(false); !ok) return ok;
    }
    segments_.resize(count);
    return {};
  }

  // The entry `name` of table `parent`: made, and counted, when it is new. `array` makes it an
  // array of tables, whose id is then that of its last element.
  base::Result<TableId*> entry(TableId parent, std::string_view name) {
    lookup_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    lookup_ += name;
    const auto [it, added] = tables_.try_emplace(lookup_, nextId_);
    if (added) {
      if (auto ok = spend(); !ok) return ok.error();
      ++nextId_;
    }
    return &it->second;
  }

  // Walks the tables a dotted key names but for its last segment, from `table`.
  base::Result<TableId> walk(TableId table) {
    for (size_t k = 0; k + 1 < segments_.size(); ++k) {
      auto next = entry(table, segments_[k]);
      if (!next) return next.error();
      table = **next;
    }
    return table;
  }

  // "[a.b]", or "[[a.b]]" which adds an element to the array of tables a.b.
  base::Result<void> header() {
    const bool array = peek(1) == '[';
    pos_ += array ? 2 : 1;
    if (auto ok = skipSpace(false); !ok) return ok;
    if (auto ok = key(); !ok) return ok;
    if (peek() != ']' || (array && peek(1) != ']')) return unexpected();
    pos_ += array ? 2 : 1;
    auto parent = walk(kRoot);
    if (!parent) return parent.error();
    auto last = entry(*parent, segments_.back());
    if (!last) return last.error();
    if (array) {
      if (auto ok = spend(); !ok) return ok;  // the new element; the array was counted once
      **last = nextId_++;
    }
    current_ = **last;
    return {};
  }

  // "a.b = value" in `table` (the current table, or an inline table's own).
  base::Result<void> keyValue(TableId table, int depth) {
    if (auto ok = key(); !ok) return ok;
    if (peek() != '=') return unexpected();
    ++pos_;
    if (auto ok = skipSpace(false); !ok) return ok;
    if (auto ok = walk(table); !ok) return ok.error();
    return value(depth);
  }

  base::Result<void> value(int depth) {
    if (depth > kMaxDepth) return tooDeep();
    if (auto ok = spend(); !ok) return ok;
    const char c = peek();
    if (c == '"' || c == '\'') return string();
    if (c == '[') return array(depth);
    if (c == '{') return inlineTable(depth);
    // A number, a boolean, a date or a time, up to what ends a value; a date and a time may
    // stand apart, parted by one blank.
    const size_t start = pos_;
    while (!atEnd()) {
      const char v = text_[pos_];
      if (v == ' ' && pos_ - start == 10 && text_[start + 4] == '-' && isDigit(peek(1))) {
        ++pos_;
        continue;
      }
      if (v == ' ' || v == '\t' || v == '\r' || v == '\n' || v == ',' || v == ']' || v == '}' ||
          v == '#') {
        break;
      }
      if (!isAscii(v)) return unexpected();
      ++pos_;
    }
    if (pos_ == start) return unexpected();
    return {};
  }

  base::Result<void> array(int depth) {
    ++pos_;
    for (;;) {
      if (auto ok = skipSpace(true); !ok) return ok;
      if (peek() == ']') break;
      if (auto ok = value(depth + 1); !ok) return ok;
      if (auto ok = skipSpace(true); !ok) return ok;
      if (peek() != ',') break;
      ++pos_;
    }
    if (peek() != ']') return unexpected();
    ++pos_;
    return {};
  }

  base::Result<void> inlineTable(int depth) {
    ++pos_;
    if (depth + 1 > kMaxDepth) return tooDeep();
    const TableId table = nextId_++;
    if (auto ok = skipSpace(false); !ok) return ok;
    if (peek() != '}') {
      for (;;) {
        if (auto ok = keyValue(table, depth + 1); !ok) return ok;
        if (auto ok = skipSpace(false); !ok) return ok;
        if (peek() != ',') break;
        ++pos_;
        if (auto ok = skipSpace(false); !ok) return ok;
      }
    }
    if (peek() != '}') return unexpected();
    ++pos_;
    return {};
  }

  std::string_view text_;
  bool rewrite_;
  size_t pos_ = 0;
  std::string out_;
  size_t copied_ = 0;  // text_ before this is in out_ already
  Budget budget_;
  std::unordered_map<std::string, TableId> tables_;  // by the parent's id and the name
  std::string lookup_;
  std::vector<std::string> segments_;
  TableId nextId_ = 1;
  TableId current_ = kRoot;  // the table of the last header; keys before any are the root's
};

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
  base::Result<void> table(toml::table& in, Value& out, int depth) {
    if (auto ok = enter(depth); !ok) return ok;
    out = Value::makeTable();
    // toml++ keys are case-sensitive and kept in byte order. Keys that differ only in case
    // become one: two tables ([Server] and [server.tls]) merge, otherwise the one written later
    // in the file wins, as a duplicate would. Where each name was last written is needed only
    // for names that met a spelling in capitals, so only those are kept.
    std::map<std::string, toml::source_position, std::less<>> where;
    for (auto&& [key, node] : in) {
      std::string name = lowerAscii(key.str());
      const toml::source_position at = key.source().begin;
      Value child;
      if (auto ok = value(node, child, depth); !ok) return ok;
      const bool capitals = name != key.str();
      const auto [it, added] = out.table.try_emplace(name);
      if (added) {
        it->second = std::move(child);
        if (capitals) where.insert_or_assign(std::move(name), at);
        continue;
      }
      // The name was met before: either in capitals (kept in `where`), or as it stands.
      const auto seen = where.find(name);
      const toml::source_position before =
          seen != where.end() ? seen->second : in.find(name)->first.source().begin;
      const bool later =
          before.line < at.line || (before.line == at.line && before.column < at.column);
      if (later) {
        mergeInto(it->second, std::move(child));
      } else {
        mergeInto(child, std::move(it->second));
        it->second = std::move(child);
      }
      if (later) where.insert_or_assign(std::move(name), at);
    }
    return {};
  }

 private:
  static base::Result<void> enter(int depth) {
    if (depth > kMaxDepth) {
      return base::Error{"nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
    }
    return {};
  }

  // Scalars are taken as their text; strings are moved out of the parser's tree, which is
  // thrown away after.
  base::Result<void> value(toml::node& node, Value& out, int depth) {
    switch (node.type()) {
      case toml::node_type::table: {
        auto ok = table(*node.as_table(), out, depth + 1);
        node.as_table()->clear();  // what is converted is not held twice
        return ok;
      }
      case toml::node_type::array: {
        if (auto ok = enter(depth + 1); !ok) return ok;
        toml::array& items = *node.as_array();
        out = Value::makeList();
        out.list.reserve(items.size());
        for (toml::node& item : items) {
          Value child;
          if (auto ok = value(item, child, depth + 1); !ok) return ok;
          out.list.push_back(std::move(child));
        }
        items.clear();
        return {};
      }
      case toml::node_type::string:
        out = Value::text(std::move(node.as_string()->get()));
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
    return {};
  }
};

}  // namespace

bool tomlParserNeedsAscii() { return kParserNeedsAscii; }

static base::Result<Value> readTomlValue(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // as the parser would
  // Only text with non-ASCII characters in it needs rewriting.
  const bool rewrite = kParserNeedsAscii &&
                       std::any_of(text.begin(), text.end(), [](char c) { return !isAscii(c); });
  Scanner scanner(text, rewrite);
  const auto checked = scanner.run();
  if (!checked) return checked.error();
  toml::parse_result parsed = toml::parse(*checked);
  scanner.release();  // the parser's tree holds all it needs
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    const toml::source_position at = error.source().begin;
    return base::Error{"line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
                       ": " + std::string(error.description())};
  }
  Value root;
  if (auto ok = Converter().table(parsed.table(), root, 1); !ok) return ok.error();
  return root;
}

// Built as a plain tree first, then copied into the file's tree.
ReadResult readToml(std::string_view text, std::shared_ptr<const std::string>) {
  return toTree(readTomlValue(text));
}

}  // namespace settings

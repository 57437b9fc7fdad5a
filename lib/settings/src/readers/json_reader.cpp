// JSON settings files (RFC 8259), read straight into our tree. A reader of our own: it copies
// each string's plain runs whole instead of a character at a time, keeps every number as the
// file spells it, and stops at the depth and value limits before anything deeper or larger is
// built. Duplicate keys: the last one wins.

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

class Parser {
 public:
  Parser(std::string_view text, std::shared_ptr<const std::string> owner)
      : text_(text), tree_(text, std::move(owner)) {}

  ReadResult document() {
    skipSpace();
    if (atEnd()) return error("unexpected end of the file");
    if (text_[pos_] != '{') return error("the top level must be an object");
    if (!object(tree_.root(), 1)) return failure();
    skipSpace();
    if (!atEnd()) return error("unexpected text after the object");
    return std::move(tree_);
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }

  base::Error error(std::string_view what) const {
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t k = 0; k < pos_ && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        ++line;
        lineStart = k + 1;
      }
    }
    return lineError(line, pos_ - lineStart + 1, what);
  }
  bool fail(std::string_view what) {
    if (message_.empty()) message_ = error(what).message;
    return false;
  }
  base::Error failure() const { return base::Error{message_}; }

  void skipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }

  bool expect(char c) {
    skipSpace();
    if (atEnd() || text_[pos_] != c) {
      return fail(atEnd() ? "unexpected end of the file" : std::string("expected '") + c + "'");
    }
    ++pos_;
    return true;
  }

  bool spend() { return budget_.spend() || fail(Budget::exhausted().message); }

  // `out` is a table already; text_[pos_] is its '{'. `depth` counts the top level as 1.
  bool object(Node& out, int depth) {
    ++pos_;
    skipSpace();
    if (!atEnd() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    std::string_view key;
    for (;;) {
      skipSpace();
      if (atEnd()) return fail("unexpected end of the file");
      if (text_[pos_] != '"') return fail("expected a key in double quotes");
      // The tree lowers the key as it goes in.
      if (!string(key, keyScratch_)) return false;
      if (!expect(':')) return false;
      skipSpace();
      // A null member removes the key, so that it falls back to the default as if the file
      // had not named it.
      if (!atEnd() && text_[pos_] == 'n' && text_.substr(pos_, 4) == "null") {
        if (!spend()) return false;
        pos_ += 4;
        tree_.remove(out, key);
      } else if (!value(&out, key, depth)) {
        return false;
      }
      skipSpace();
      if (atEnd()) return fail("unexpected end of the file");
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] != '}') return fail("expected ',' or '}'");
      ++pos_;
      return true;
    }
  }

  bool array(Node& out, int depth) {
    ++pos_;
    skipSpace();
    if (!atEnd() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (!value(&out, {}, depth, true)) return false;
      skipSpace();
      if (atEnd()) return fail("unexpected end of the file");
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] != ']') return fail("expected ',' or ']'");
      ++pos_;
      return true;
    }
  }

  // A value inside the container `in` at `depth`, at `key` of a table or appended to a list; a
  // null list item is an empty text.
  bool value(Node* in, std::string_view key, int depth, bool inList = false) {
    if (!spend()) return false;
    if (atEnd()) return fail("unexpected end of the file");
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      if (depth >= kMaxDepth) {
        return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      }
      if (c == '{') {
        return object(inList ? tree_.appendTable(*in) : tree_.putTable(*in, key), depth + 1);
      }
      return array(inList ? tree_.appendList(*in) : tree_.putList(*in, key), depth + 1);
    }
    std::string_view text;
    if (c == '"') {
      if (!string(text, textScratch_)) return false;
    } else {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
      if (word.empty()) {
        if (!number(text)) return false;
      } else {
        if (text_.substr(pos_, word.size()) != word) return fail("unexpected character");
        pos_ += word.size();
        if (c != 'n') text = text_.substr(pos_ - word.size(), word.size());
      }
    }
    if (inList) {
      tree_.appendText(*in, text);
    } else {
      tree_.putText(*in, key, text);
    }
    return true;
  }

  // Moves past a run of digits and returns false if there was none, without setting a message, so
  // that each caller can word its own.
  bool digits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written: "1.50" stays "1.50".
  bool number(std::string_view& out) {
    const size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail("unexpected character");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return fail("expected a digit after '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return fail("expected a digit in the exponent");
    }
    out = text_.substr(start, pos_ - start);
    return true;
  }

  // Reads four hex digits without moving pos_. The result is at most 0xFFFF, so -1 is free to mean
  // too few characters or a bad digit.
  int hex4(size_t at) const {
    if (at + 4 > text_.size()) return -1;
    int v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const int d = base::hexDigitValue(text_[k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // text_[pos_] is the opening quote. A string without escapes is the view of its own bytes;
  // one with escapes is built in `scratch`, its runs of plain characters appended whole.
  bool string(std::string_view& view, std::string& scratch) {
    ++pos_;
    const size_t first = pos_;
    pos_ = plainRun(text_, pos_, '"');
    while (pos_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      if (b >= 0x80) {
        const base::Utf8Step step = base::decodeUtf8(text_, pos_);
        if (!step.valid()) return fail("not UTF-8");
        pos_ += step.length;
        continue;
      }
      ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '"') {
      view = text_.substr(first, pos_ - first);
      ++pos_;
      return true;
    }
    std::string& out = scratch;
    out.assign(text_, first, pos_ - first);
    for (;;) {
      const size_t start = pos_;
      pos_ = plainRun(text_, pos_, '"');
      while (pos_ < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++pos_;
      }
      out.append(text_, start, pos_ - start);
      if (atEnd()) return fail("unterminated string");
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"') {
        ++pos_;
        view = out;
        return true;
      }
      if (b < 0x20) return fail("control character in a string");
      if (b >= 0x80) {
        // The store checks a file's UTF-8 before; this keeps the reader whole on its own.
        const base::Utf8Step step = base::decodeUtf8(text_, pos_);
        if (!step.valid()) return fail("not UTF-8");
        out.append(text_, pos_, step.length);
        pos_ += step.length;
        continue;
      }
      if (!escape(out)) return false;
    }
  }

  // text_[pos_] is a backslash.
  bool escape(std::string& out) {
    if (pos_ + 1 >= text_.size()) return fail("unterminated string");
    const char letter = text_[pos_ + 1];
    if (letter == '/') {
      out += '/';
      pos_ += 2;
      return true;
    }
    if (letter != 'u') {
      const auto escaped = letterEscape(letter, "\"\\bfnrt");
      if (!escaped) return fail("invalid escape");
      out += *escaped;
      pos_ += 2;
      return true;
    }
    // A fault is reported where its escape begins.
    int cp = hex4(pos_ + 2);
    if (cp < 0) return fail("malformed \\u escape");
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a low surrogate without its high one");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const int low = text_.substr(pos_ + 6, 2) == "\\u" ? hex4(pos_ + 8) : -1;
      if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without its low one");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      pos_ += 6;
    }
    pos_ += 6;
    base::appendUtf8(out, static_cast<char32_t>(cp));
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  Budget budget_;
  std::string message_;
  std::string keyScratch_;
  std::string textScratch_;
  Tree tree_;
};

}  // namespace

ReadResult readJson(std::string_view text, std::shared_ptr<const std::string> owner) {
  return Parser(text, std::move(owner)).document();
}

}  // namespace settings

// HCL (native syntax) settings files: attributes, blocks with labels, tuples, objects and the
// literal values, as HCL's own parser reads them. A settings file holds no variables or
// functions, so expressions other than literals (and a leading minus) are an error, and
// interpolations and directives inside strings ("${...}", "%{...}") are kept as their source
// text once their shape is checked. Names, labels and object keys are lowered as they are read;
// where two come together in one table the later in the file wins.

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isIdChar(char c) { return isIdStart(c) || isDigit(c) || c == '-'; }

// A name from the file in double quotes, for a message.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  out.append(name);
  out += '"';
  return out;
}

// The names of a body's attributes, so that one defined twice is found: a few are scanned in
// turn, as most bodies hold; past them, an ordered set, so that no crafted names can make the
// lookups slow.
class NameSet {
 public:
  /// False when `name` is in the set already.
  bool insert(std::string_view name) {
    for (size_t i = 0; i < fewCount_; ++i) {
      if (few_[i] == name) return false;
    }
    if (fewCount_ < few_.size()) {
      few_[fewCount_++] = name;
      return true;
    }
    return many_.insert(name).second;
  }

 private:
  std::array<std::string_view, 8> few_;
  size_t fewCount_ = 0;
  std::set<std::string_view> many_;
};

// "$${" and "%%{" are how a template writes "${" and "%{" as plain text.
void unescapeTemplateMarks(std::string& s) {
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] == '$' || s[i] == '%') && i + 2 < s.size() && s[i + 1] == s[i] && s[i + 2] == '{') {
      continue;  // drop the first of the pair
    }
    s[out++] = s[i];
  }
  s.resize(out);
}

class Parser {
 public:
  Parser(std::string_view text, std::shared_ptr<const std::string> owner)
      : s_(text), tree_(text, std::move(owner)) {}

  ReadResult parse() {
    if (!parseBody(tree_.root(), 0, Body::TopLevel)) return error();
    return std::move(tree_);
  }

 private:
  // A block's body is either written over several lines, each item on a line of its own, or on
  // the line of its braces, holding at most one attribute.
  enum class Body { TopLevel, MultiLine, SingleLine };

  // Where a value goes: at `key` of the table `in`, or at the end of the list `in`.
  struct Place {
    Node* in;
    std::string_view key;
    bool append;
  };
  void putText(const Place& at, std::string_view text) {
    if (at.append) {
      tree_.appendText(*at.in, text);
    } else {
      tree_.putText(*at.in, at.key, text);
    }
  }
  Node& putTable(const Place& at) {
    return at.append ? tree_.appendTable(*at.in) : tree_.putTable(*at.in, at.key);
  }
  Node& putList(const Place& at) {
    return at.append ? tree_.appendList(*at.in) : tree_.putList(*at.in, at.key);
  }

  bool spend() { return budget_.spend() || fail(Budget::exhausted().message); }

  bool atEnd() const { return pos_ >= s_.size(); }
  char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

  bool fail(std::string what, size_t at) {
    if (message_.empty()) {
      message_ = std::move(what);
      errorAt_ = at;
    }
    return false;
  }
  bool fail(std::string what) { return fail(std::move(what), pos_); }

  base::Error error() const {
    size_t line = 1;
    for (size_t i = 0; i < errorAt_ && i < s_.size(); ++i) line += s_[i] == '\n';
    return lineError(line, message_);
  }

  bool tooDeep(int depth) {
    if (depth <= kMaxDepth) return false;
    return !fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }

  // Skips blanks and comments, and line ends too when `newlines` is set. A line comment stops
  // before its line end, which still ends the statement.
  bool skipSpace(bool newlines) {
    while (!atEnd()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || (newlines && c == '\n')) {
        ++pos_;
      } else if (c == '#' || (c == '/' && peek(1) == '/')) {
        while (!atEnd() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && peek(1) == '*') {
        const size_t close = s_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return fail("unterminated comment");
        pos_ = close + 2;
      } else {
        break;
      }
    }
    return true;
  }

  std::string_view identifier() {
    const size_t start = pos_;
    if (!atEnd() && isIdStart(s_[pos_])) {
      while (!atEnd() && isIdChar(s_[pos_])) ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

  // After an item of a body written over lines: the line must end here (or the file).
  bool endStatement(Body body) {
    if (!skipSpace(false)) return false;
    if (atEnd()) return true;
    if (s_[pos_] == '\n') {
      ++pos_;
      return true;
    }
    if (s_[pos_] == '}' && body == Body::MultiLine) {
      return fail("a block's closing brace must be on a line of its own");
    }
    return fail("expected a line end");
  }

  // The table of `name` in `table`, made (or made a table again) as needed: a later block
  // replaces an earlier attribute of its name, as a later attribute replaces a block.
  bool tableAt(Node& table, std::string_view key, Node*& out) {
    if (tree_.find(table, key) == nullptr && !spend()) return false;
    out = &tree_.table(table, key);
    return true;
  }

  bool parseBody(Node& table, int depth, Body body) {
    // HCL refuses an attribute defined twice in one body, but not blocks of one type, nor an
    // attribute and a block of one name; those merge, the later in the file winning.
    // Names as written, viewed in the file's text; ordered, so that no crafted names can make
    // the lookups slow.
    NameSet attributes;
    std::string scratch;
    bool itemSeen = false;
    for (;;) {
      if (!skipSpace(body != Body::SingleLine)) return false;
      if (atEnd()) return true;  // the caller of a block's body reports it unterminated
      if (s_[pos_] == '}') return body != Body::TopLevel || fail("unexpected '}'");
      if (body == Body::SingleLine && s_[pos_] == '\n') {
        return fail("a block with an attribute on its first line must be closed on that line");
      }
      if (body == Body::SingleLine && itemSeen) {
        return fail("a block on one line holds at most one attribute");
      }
      itemSeen = true;
      const size_t nameAt = pos_;
      const std::string_view name = identifier();
      if (name.empty()) return fail("expected an attribute or block name");
      if (!skipSpace(false)) return false;

      if (peek() == '=' && peek(1) != '=') {
        ++pos_;
        if (!attributes.insert(name)) {
          return fail(quoted(name) + " is defined twice", nameAt);
        }
        // A null attribute is one left unset, so whatever else would apply stays in effect.
        // The tree lowers the name.
        bool isNull = false;
        if (!skipSpace(false) ||
            !parseExpression({&table, name, false}, depth + 1, isNull, false)) {
          return false;
        }
        if (!spend()) return false;
        if (body == Body::SingleLine) continue;  // the "}" must follow on this line
        if (!endStatement(body)) return false;
        continue;
      }

      if (body == Body::SingleLine) return fail("a block on one line cannot hold a block");
      // A block: its labels nest as tables under its name, and blocks of the same name and
      // labels merge into one table.
      Node* target = nullptr;
      if (!tableAt(table, name, target)) return false;
      int blockDepth = depth + 1;
      while (peek() == '"' || isIdStart(peek())) {
        if (tooDeep(++blockDepth)) return false;
        std::string_view label;
        if (peek() == '"') {
          const size_t labelAt = pos_;
          templates_ = 0;
          if (!quotedString(scratch, label)) return false;
          if (templates_ != 0) return fail("a block label cannot hold a template", labelAt);
        } else {
          label = identifier();
        }
        if (!tableAt(*target, label, target)) return false;
        if (!skipSpace(false)) return false;
      }
      if (peek() != '{') return fail("expected '=' or '{' after \"" + std::string(name) + "\"");
      if (tooDeep(blockDepth)) return false;
      const size_t openAt = pos_++;
      if (!skipSpace(false)) return false;
      Body inner = Body::SingleLine;
      if (peek() == '\n') {
        inner = Body::MultiLine;
        ++pos_;
      }
      if (!parseBody(*target, blockDepth, inner)) return false;
      if (atEnd()) return fail("unterminated block", openAt);
      ++pos_;  // '}'
      if (!endStatement(Body::TopLevel)) return false;
    }
  }

  // `newlines`: line ends are blanks here, as inside brackets, rather than the end of an item.
  // The value goes to `out`; a null removes the key there, and in a list keeps its place as
  // empty text.
  bool parseExpression(const Place& out, int depth, bool& isNull, bool newlines) {
    isNull = false;
    if (atEnd()) return fail("expected a value");
    const char c = s_[pos_];
    if (c == '"') {
      std::string scratch;
      std::string_view text;
      if (!quotedString(scratch, text)) return false;
      putText(out, text);
      return true;
    }
    if (c == '<' && peek(1) == '<') return heredoc(out);
    if (c == '[') return tuple(out, depth);
    if (c == '{') return object(out, depth);
    if (isDigit(c)) return number(out);
    if (c == '-') {
      // HCL's unary minus, which may stand apart from its number and repeat ("- 7", "--7").
      bool negative = false;
      while (peek() == '-') {
        negative = !negative;
        ++pos_;
        if (!skipSpace(newlines)) return false;
      }
      if (!isDigit(peek())) return fail("expected a number after '-'");
      return number(out, negative);
    }
    if (isIdStart(c)) {
      const size_t at = pos_;
      const std::string_view word = identifier();
      if (word == "true" || word == "false") {
        putText(out, word);
        return true;
      }
      if (word == "null") {
        isNull = true;
        if (out.append) {
          tree_.appendText(*out.in, "");
        } else {
          tree_.remove(*out.in, out.key);
        }
        return true;
      }
      return fail(quoted(word) + " is not a literal value", at);
    }
    if (c == '\n') return fail("expected a value");
    return fail("unexpected character in a value");
  }

  // Digits with an optional fraction and exponent, kept as written.
  bool number(const Place& out, bool negative = false) {
    const size_t start = pos_;
    while (isDigit(peek())) ++pos_;
    if (peek() == '.' && isDigit(peek(1))) {
      ++pos_;
      while (isDigit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      size_t at = pos_ + 1;
      if (at < s_.size() && (s_[at] == '+' || s_[at] == '-')) ++at;
      if (at < s_.size() && isDigit(s_[at])) {
        pos_ = at;
        while (isDigit(peek())) ++pos_;
      }
    }
    if (isIdChar(peek()) || peek() == '.') return fail("malformed number", start);
    const std::string_view digits = s_.substr(start, pos_ - start);
    if (negative) {
      std::string negated(1, '-');
      negated += digits;
      putText(out, negated);
    } else {
      putText(out, digits);
    }
    return true;
  }

  // "[" values separated by commas, a trailing comma allowed, line ends free "]".
  bool tuple(const Place& at, int depth) {
    if (tooDeep(depth)) return false;
    const size_t openAt = pos_++;
    Node& out = putList(at);
    for (;;) {
      if (!skipSpace(true)) return false;
      if (atEnd()) return fail("unterminated list", openAt);
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      bool isNull = false;
      if (!parseExpression({&out, {}, true}, depth + 1, isNull, true)) return false;
      if (!spend()) return false;
      if (!skipSpace(true)) return false;
      if (atEnd()) return fail("unterminated list", openAt);
      if (s_[pos_] == ',') {
        ++pos_;
      } else if (s_[pos_] != ']') {
        return fail("expected ',' or ']'");
      }
    }
  }

  // "{" key = value items, parted by commas or line ends "}"; a key is a name or a string.
  bool object(const Place& at, int depth) {
    if (tooDeep(depth)) return false;
    const size_t openAt = pos_++;
    Node& out = putTable(at);
    std::string scratch;
    for (;;) {
      if (!skipSpace(true)) return false;
      if (atEnd()) return fail("unterminated object", openAt);
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      std::string_view key;
      if (s_[pos_] == '"') {
        if (!quotedString(scratch, key)) return false;
      } else {
        key = identifier();
        if (key.empty()) return fail("expected an object key");
      }
      if (!skipSpace(false)) return false;
      if (peek() != '=' && peek() != ':') return fail("expected '=' or ':' after an object key");
      ++pos_;
      if (!skipSpace(false)) return false;
      bool isNull = false;
      if (!parseExpression({&out, key, false}, depth + 1, isNull, false)) return false;
      if (!spend()) return false;
      if (!skipSpace(false)) return false;
      if (atEnd()) return fail("unterminated object", openAt);
      if (s_[pos_] == ',') {
        ++pos_;
      } else if (s_[pos_] != '\n' && s_[pos_] != '}') {
        return fail("expected ',', a line end or '}'");
      }
    }
  }

  bool hexEscape(std::string& out, int digits) {
    char32_t cp = 0;
    for (int i = 0; i < digits; ++i) {
      const int d = base::hexDigitValue(peek(1 + i));
      if (d < 0) return fail("malformed \\u escape");
      cp = cp * 16 + d;
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return fail("escape is not a character");
    base::appendUtf8(out, cp);
    pos_ += 1 + digits;
    return true;
  }

  // Checks the directive that begins at pos_ ("%{"): a keyword that HCL knows, opening,
  // continuing or closing the ones open in `open` ('i' for if, 'f' for for). The expression
  // after the keyword is kept as text unchecked, as every expression inside a template is.
  bool directive(std::string& open) {
    size_t at = pos_ + 2;
    if (at < s_.size() && s_[at] == '~') ++at;
    // Inside a template sequence line ends are white space too.
    while (at < s_.size() &&
           (s_[at] == ' ' || s_[at] == '\t' || s_[at] == '\n' || s_[at] == '\r')) {
      ++at;
    }
    size_t end = at;
    while (end < s_.size() && isIdChar(s_[end])) ++end;
    const std::string_view word = s_.substr(at, end - at);
    if (word == "if" || word == "for") {
      open += word[0];
    } else if (word == "else") {
      if (open.empty() || open.back() != 'i') return fail("\"else\" outside an if directive", at);
    } else if (word == "endif" || word == "endfor") {
      if (open.empty() || open.back() != word[3]) {
        return fail(quoted(word) + " without its opening directive", at);
      }
      open.pop_back();
    } else {
      return fail(quoted(word) + " is not a template directive", at);
    }
    return true;
  }

  // A quoted string on one line, its escapes resolved; templates inside are kept as text. Its
  // text is viewed where the file spells it as it is, and else built in `scratch`.
  bool quotedString(std::string& scratch, std::string_view& text) {
    const size_t openAt = pos_;
    size_t end = pos_ + 1;
    while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && s_[end] != '\n' &&
           s_[end] != '$' && s_[end] != '%') {
      ++end;
    }
    if (end < s_.size() && s_[end] == '"') {
      text = s_.substr(openAt + 1, end - openAt - 1);
      pos_ = end + 1;
      return true;
    }
    scratch.clear();
    if (!unquote(scratch)) return false;
    text = scratch;
    return true;
  }

  // quotedString's text built in `out`, escapes and all.
  bool unquote(std::string& out) {
    const size_t openAt = pos_++;
    std::string open;  // directives not yet closed
    for (;;) {
      if (atEnd() || s_[pos_] == '\n') return fail("unterminated string", openAt);
      const char c = s_[pos_];
      if (c == '"') {
        if (!open.empty()) return fail("template directive without its end", openAt);
        ++pos_;
        return true;
      }
      if (c == '\\') {
        ++pos_;
        if (const auto escaped = letterEscape(peek(), "nrt\"\\")) {
          out += *escaped;
          ++pos_;
          continue;
        }
        switch (peek()) {
          case 'u':
            if (!hexEscape(out, 4)) return false;
            continue;
          case 'U':
            if (!hexEscape(out, 8)) return false;
            continue;
          default:
            if (atEnd()) return fail("unterminated string", openAt);
            return fail("invalid escape sequence");
        }
        ++pos_;
        continue;
      }
      if ((c == '$' || c == '%') && peek(1) == c && peek(2) == '{') {
        out += c;
        out += '{';
        pos_ += 3;
        continue;
      }
      if ((c == '$' || c == '%') && peek(1) == '{') {
        const size_t start = pos_;
        ++templates_;
        if (c == '%' && !directive(open)) return false;
        if (!skipTemplate(0)) return false;
        out.append(s_.substr(start, pos_ - start));
        continue;
      }
      out += c;
      ++pos_;
    }
  }

  // Moves past "${ ... }" or "%{ ... }", braces and strings inside included.
  bool skipTemplate(int nesting) {
    if (nesting > kMaxDepth)
      return fail("templates nest deeper than " + std::to_string(kMaxDepth) + " levels");
    const size_t openAt = pos_;
    pos_ += 2;
    size_t braces = 1;
    while (!atEnd()) {
      const char c = s_[pos_];
      if (c == '"') {
        if (!skipNestedString(nesting + 1)) return false;
        continue;
      }
      ++pos_;
      if (c == '{') ++braces;
      if (c == '}' && --braces == 0) return true;
    }
    return fail("unterminated template", openAt);
  }

  bool skipNestedString(int nesting) {
    const size_t openAt = pos_++;
    for (;;) {
      if (atEnd() || s_[pos_] == '\n') return fail("unterminated string", openAt);
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        pos_ += 2;
      } else if ((c == '$' || c == '%') && peek(1) == c && peek(2) == '{') {
        pos_ += 3;
      } else if ((c == '$' || c == '%') && peek(1) == '{') {
        if (!skipTemplate(nesting)) return false;
      } else {
        ++pos_;
      }
    }
  }

  // "<<MARKER" or "<<-MARKER", the text on the following lines up to a line holding only the
  // marker (blanks around it allowed) and its line end. The "-" form removes the indentation
  // that all lines share, lines of only blanks aside (those stay as they are). Every line keeps
  // its line end as the file has it, and backslashes are plain text.
  bool heredoc(const Place& out) {
    const size_t openAt = pos_;
    pos_ += 2;
    const bool flush = peek() == '-';
    if (flush) ++pos_;
    const std::string_view marker = identifier();
    if (marker.empty()) return fail("expected a heredoc marker");
    if (peek() == '\r') ++pos_;
    if (peek() != '\n') return fail("expected a line end after the heredoc marker");
    ++pos_;

    const size_t bodyStart = pos_;
    size_t bodyEnd = 0;
    for (;;) {
      if (atEnd()) return fail("unterminated heredoc", openAt);
      size_t end = s_.find('\n', pos_);
      const bool lastLine = end == std::string_view::npos;
      end = lastLine ? s_.size() : end + 1;
      std::string_view bare = s_.substr(pos_, end - pos_);
      while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
      while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t')) bare.remove_prefix(1);
      while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
      if (bare == marker) {
        if (lastLine) return fail("unterminated heredoc", openAt);
        bodyEnd = pos_;
        pos_ = end - 1;  // the line end after the marker ends the attribute
        if (pos_ > 0 && s_[pos_ - 1] == '\r') --pos_;
        break;
      }
      pos_ = end;
    }

    // The body's lines, each with its line end, walked where they stand: a body of many short
    // lines costs its own bytes, not a list of them.
    const std::string_view body = s_.substr(bodyStart, bodyEnd - bodyStart);
    auto eachLine = [&](auto&& use) {
      for (size_t at = 0; at < body.size();) {
        const size_t end = std::min(body.find('\n', at), body.size() - 1) + 1;
        use(body.substr(at, end - at));
        at = end;
      }
    };
    auto blankOnly = [](std::string_view line) {
      return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
    };
    size_t indent = 0;
    if (flush) {
      indent = std::string_view::npos;
      eachLine([&](std::string_view line) {
        if (!blankOnly(line)) indent = std::min(indent, line.find_first_not_of(" \t"));
      });
      if (indent == std::string_view::npos) indent = 0;
    }
    std::string text;
    text.reserve(body.size());
    eachLine([&](std::string_view line) {
      if (!blankOnly(line)) line.remove_prefix(indent);
      text.append(line);
    });
    unescapeTemplateMarks(text);
    putText(out, text);
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string message_;
  size_t errorAt_ = 0;
  size_t templates_ = 0;  // templates met in strings, so a label can refuse them
  Budget budget_;
  Tree tree_;
};

}  // namespace

ReadResult readHcl(std::string_view text, std::shared_ptr<const std::string> owner) {
  return Parser(text, std::move(owner)).parse();
}

}  // namespace settings

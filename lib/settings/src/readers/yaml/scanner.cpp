// The parser is two layers, as YAML's productions invite: this scanner, which turns characters
// into tokens (indentation becomes explicit block starts and ends, an implicit key is found when
// its ':' comes and a key token is put in front of it), and the state machine over the tokens
// in parser.cpp that yields events. Both work in one pass; the scanner looks ahead only while an
// implicit key may still be open, which is at most one line of 1024 characters (or, for a flow
// mapping's key, 4096 tokens), so the cost is linear.
//
// The scanner's common tokens are in scanner.h, where the parser's calls for them cost no
// more than their work; here are the rarer ones (directives, properties, quoted and block
// scalars) and what a byte order mark needs looked at.

#include "readers/yaml/scanner.h"

#include <string>
#include <string_view>

namespace settings::yaml {
namespace {

// Line ends become line feeds: YAML reads CRLF, CR and LF alike (and a CR is never content),
// so after this every rule needs to know only one.
std::string normalizedBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

Scanner::Scanner(std::string_view text) {
  // Room for what a settings file needs, taken from the scanner's own bytes.
  // The first line of a block mapping queues five tokens: the mapping's start, the key's, the
  // ':' and two scalars.
  tokens_.reserve(16, 5);
  indents_.reserve(8);
  simpleKeys_.reserve(8);
  if (text.find('\r') != std::string_view::npos) {
    owned_ = normalizedBreaks(text);
    text_ = owned_;
  } else {
    text_ = text;
  }
}

bool Scanner::bomAllowed() {
  if (prefixAllowed_ || pos_ < prefixUntil_) return true;
  const size_t end = commentLinesToDocument(pos_ + kByteOrderMark.size(), true);
  if (end == std::string_view::npos) return false;
  prefixUntil_ = end;
  return true;
}

size_t Scanner::commentLinesToDocument(size_t i, bool lineStart) const {
  while (true) {
    const size_t from = i;
    if (lineStart) {
      if (text_.compare(i, kByteOrderMark.size(), kByteOrderMark) == 0) {
        i += kByteOrderMark.size();
      }
      const std::string_view rest = text_.substr(i, 4);
      if (rest.size() >= 3 && (rest.substr(0, 3) == "---" || rest.substr(0, 3) == "...") &&
          (rest.size() == 3 || isBlank(rest[3]) || isBreak(rest[3]))) {
        return i;
      }
    }
    while (i < text_.size() && isBlank(text_[i])) ++i;
    if (i < text_.size() && text_[i] == '#' && (i == from || isBlank(text_[i - 1]))) {
      while (i < text_.size() && !isBreak(text_[i])) ++i;
    }
    if (i == text_.size()) return i;
    if (!isBreak(text_[i])) return std::string_view::npos;
    ++i;
    lineStart = true;
  }
}

bool Scanner::fetchDirective() {
  unrollIndent(-1);
  if (!removeSimpleKey()) return false;
  simpleKeyAllowed_ = false;
  const Mark start = mark();
  advance();
  std::string name;
  while (!blankOrEnd()) {
    if (!copyChar(name)) return false;
  }
  if (name.empty()) return fail(start, "a directive without a name");
  Token& t = tokens_.push(TokenKind::VersionDirective, start);
  std::string& text = tokens_.text(t);
  if (name == "YAML") {
    skipBlanks();
    while (!blankOrEnd()) {
      if (!copyChar(text)) return false;
    }
    const std::string& v = text;
    const size_t dot = v.find('.');
    const auto digits = [](std::string_view d) {
      if (d.empty()) return false;
      for (const char ch : d) {
        if (ch < '0' || ch > '9') return false;
      }
      return true;
    };
    if (dot == std::string::npos || !digits(std::string_view(v).substr(0, dot)) ||
        !digits(std::string_view(v).substr(dot + 1))) {
      return fail(start, "a %YAML directive without a version");
    }
  } else if (name == "TAG") {
    t.kind = TokenKind::TagDirective;
    skipBlanks();
    if (!scanTagHandle(text, true)) return false;
    t.handleLength = static_cast<uint32_t>(text.size());
    if (!isBlank(at())) return fail("a %TAG directive without a prefix");
    skipBlanks();
    if (at() == '!') {
      text += '!';
      advance();
    } else if (isFlowIndicator(at()) || at() == '#' || blankOrEnd()) {
      // After white space a '#' begins a comment, here as anywhere.
      return fail("a %TAG directive without a prefix");
    }
    if (!scanUri(text, true)) return false;
    if (suffixOf(t, text).empty()) return fail("a %TAG directive without a prefix");
  } else {
    // A reserved directive: its parameters are read and ignored.
    while (!atEnd() && !isBreak(at())) {
      if (at() == '#' && isBlank(text_[pos_ - 1])) break;
      std::string ignored;
      if (!copyChar(ignored)) return false;
    }
    t.kind = TokenKind::ReservedDirective;
  }
  if (!endOfLine()) return false;
  noteToken(line_);
  return true;
}

bool Scanner::fetchAnchor(TokenKind kind) {
  if (!saveSimpleKey()) return false;
  simpleKeyAllowed_ = false;
  const Token& t = tokens_.push(kind, mark());
  std::string& name = tokens_.text(t);
  advance();
  while (!blankOrEnd() && !isFlowIndicator(at())) {
    if (!copyChar(name)) return false;
  }
  if (name.empty()) {
    return fail(t.mark,
                kind == TokenKind::Alias ? "an alias without a name" : "an anchor without a name");
  }
  if (kind == TokenKind::Anchor && !separatedProperty()) {
    return fail("an anchor must be followed by white space");
  }
  noteToken(line_);
  return true;
}

bool Scanner::scanTagHandle(std::string& handle, bool directive) {
  if (at() != '!') return fail("a tag handle must begin with '!'");
  handle += '!';
  advance();
  size_t k = 0;
  while (isWordChar(at(k))) ++k;
  if (at(k) == '!') {
    for (size_t j = 0; j <= k; ++j) {
      handle += at();
      advance();
    }
  } else if (directive && k > 0) {
    return fail("a tag handle must end with '!'");
  }
  return true;
}

bool Scanner::scanUri(std::string& out, bool directive) {
  while (true) {
    const char c = at();
    if (c == '%') {
      if (!isHex(at(1)) || !isHex(at(2))) return fail("a '%' escape without two hex digits");
      for (int k = 0; k < 3; ++k) {
        out += at();
        advance();
      }
      continue;
    }
    if (!isUriChar(c)) return true;
    if (!directive && (c == '!' || isFlowIndicator(c))) return true;
    out += c;
    advance();
  }
}

bool Scanner::fetchTag() {
  if (!saveSimpleKey()) return false;
  simpleKeyAllowed_ = false;
  Token& t = tokens_.push(TokenKind::Tag, mark());
  std::string& text = tokens_.text(t);
  if (at(1) == '<') {
    advance();
    advance();
    if (!scanUri(text, true)) return false;
    if (at() != '>' || text.empty()) return fail(t.mark, "a verbatim tag without its '>'");
    advance();
  } else {
    if (!scanTagHandle(text, false)) return false;
    t.handleLength = static_cast<uint32_t>(text.size());
    const bool named = t.handleLength > 1 && text.back() == '!';
    if (!scanUri(text, false)) return false;
    if (suffixOf(t, text).empty()) {
      if (named) return fail(t.mark, "a tag without a suffix");
      t.handleLength = 0;  // the non-specific tag "!"
    }
  }
  if (!separatedProperty()) return fail("a tag must be followed by white space");
  noteToken(line_);
  return true;
}

bool Scanner::fetchBlockScalar(bool literal, bool firstOnLine) {
  // On a line of its own it is a node of the collection it is indented deeper than, and no
  // entry of that collection.
  if (firstOnLine && static_cast<int>(column_) <= indent_) {
    return fail("a block scalar is indented too little");
  }
  if (!removeSimpleKey()) return false;
  simpleKeyAllowed_ = true;
  const Token& t =
      tokens_.push(TokenKind::Scalar, mark(), literal ? ScalarStyle::Literal : ScalarStyle::Folded);
  advance();
  int chomping = 0;  // -1 strip, 0 clip, +1 keep
  int increment = 0;
  for (int k = 0; k < 2; ++k) {
    const char c = at();
    if ((c == '+' || c == '-') && chomping == 0) {
      chomping = c == '+' ? 1 : -1;
      advance();
    } else if (c >= '1' && c <= '9' && increment == 0) {
      increment = c - '0';
      advance();
    } else if (c == '0') {
      return fail("a block scalar's indentation indicator is 0");
    }
  }
  const bool blanks = isBlank(at());
  skipBlanks();
  if (at() == '#') {
    if (!blanks) return fail("a comment must follow white space");
    if (!skipToLineEnd()) return false;
  }
  if (!atEnd() && !isBreak(at())) return fail("unexpected text after a block scalar indicator");
  const bool content = !atEnd();
  if (content) advance();

  const int minimum = indent_ + 1;  // the least indentation the content may have
  int indent = increment > 0 ? (indent_ >= 0 ? indent_ + increment : increment) : -1;
  if (indent < 0) {
    // Found from the first line with text; the empty lines before it may not hold more
    // spaces than it does.
    size_t maxEmpty = 0;
    size_t first = 0;
    bool text = false;
    for (size_t i = pos_; i < text_.size();) {
      size_t spaces = 0;
      while (i < text_.size() && text_[i] == ' ') ++i, ++spaces;
      if (i < text_.size() && !isBreak(text_[i])) {
        if (text_[i] == '\t' && static_cast<int>(spaces) < minimum) {
          if (endsDocument(i)) break;  // comment lines: the scalar has no text
          return fail("tab in indentation");
        }
        first = spaces;
        text = true;
        break;
      }
      if (spaces > maxEmpty) maxEmpty = spaces;
      ++i;
    }
    if (text && static_cast<int>(first) >= minimum) {
      if (maxEmpty > first) {
        return fail("an empty line of a block scalar is indented more than its text");
      }
      indent = static_cast<int>(first);
    } else {
      // No line of text: every line up to the next less indented one is empty.
      indent = std::max(static_cast<int>(maxEmpty), minimum);
    }
  }
  std::string breaks;
  std::string& out = tokens_.text(t);
  std::string leadingBreak;
  bool leadingBlank = false;
  if (content && !blockScalarBreaks(indent, breaks)) return false;
  const size_t from = pos_;
  while (static_cast<int>(column_) == indent && !atEnd() && !atDocumentMarker()) {
    const bool trailingBlank = isBlank(at());
    if (!literal && leadingBreak == "\n" && !leadingBlank && !trailingBlank) {
      if (breaks.empty()) out += ' ';
    } else {
      out += leadingBreak;
    }
    leadingBreak.clear();
    out += breaks;
    breaks.clear();
    leadingBlank = isBlank(at());
    while (!atEnd() && !isBreak(at())) {
      copyRun(out, 0);
      if (!atEnd() && !isBreak(at()) && !copyChar(out)) return false;
    }
    leadingBreak.assign(1, '\n');  // the end of the text ends the line as a break would
    if (atEnd()) break;
    advance();
    if (!blockScalarBreaks(indent, breaks)) return false;
  }
  if (chomping != -1) out += leadingBreak;
  if (chomping == 1) out += breaks;
  noteOrigin(from);
  noteToken(line_);
  return true;
}

bool Scanner::endsDocument(size_t i) const {
  return commentLinesToDocument(i, false) != std::string_view::npos;
}

bool Scanner::blockScalarBreaks(int indent, std::string& breaks) {
  while (true) {
    while (static_cast<int>(column_) < indent && at() == ' ') advance();
    // A tab before the indentation is reached: a line of white space (and perhaps a comment)
    // is a comment line, which ends the scalar; any other is indented with a tab.
    if (at() == '\t' && static_cast<int>(column_) < indent) {
      if (endsDocument(pos_)) return true;
      return fail("tab in indentation");
    }
    if (atEnd() && column_ > 0) {
      breaks += '\n';  // a last line of spaces, ended by the end of the text
      return true;
    }
    if (atEnd() || !isBreak(at())) return true;
    breaks += '\n';
    advance();
  }
}

// Inline: a quoted scalar of many lines passes here for each.
inline bool Scanner::quotedLineStart(const Mark& start) {
  if (atDocumentMarker()) return fail("document marker inside a quoted scalar");
  while (isBlank(at())) advance();
  if (atEnd()) return fail(start, "a quoted scalar without its closing quote");
  if (!isBreak(at()) && static_cast<int>(leadingSpaces()) <= indent_) {
    return fail("a quoted scalar's line is indented too little");
  }
  return true;
}

bool Scanner::fetchQuoted(bool single) {
  if (!saveSimpleKey()) return false;
  simpleKeyAllowed_ = false;
  const Token& t = tokens_.push(TokenKind::Scalar, mark(),
                                single ? ScalarStyle::SingleQuoted : ScalarStyle::DoubleQuoted);
  const char quote = at();
  advance();
  std::string& out = tokens_.text(t);
  std::string whitespace;
  while (true) {
    // Inside the line: text and escapes up to white space or the closing quote.
    while (!atEnd() && !isBreak(at())) {
      const char c = at();
      if (isBlank(c)) {
        whitespace += c;
        advance();
        continue;
      }
      if (single && c == '\'' && at(1) == '\'') {
        out += whitespace;
        whitespace.clear();
        out += '\'';
        advance();
        advance();
        continue;
      }
      if (c == quote) {
        out += whitespace;
        break;
      }
      out += whitespace;
      whitespace.clear();
      if (!single && c == '\\') {
        if (isBreak(at(1))) {  // an escaped line break joins the lines
          advance();
          advance();
          if (!quotedLineStart(t.mark)) return false;
          continue;
        }
        if (!escape(out)) return false;
        continue;
      }
      const size_t before = pos_;
      copyRun(out, kStopSpace | (single ? kStopSingleQuote : kStopDoubleQuote) | kStopBackslash);
      if (pos_ == before && !copyChar(out, true)) return false;
    }
    if (atEnd()) return fail(t.mark, "a quoted scalar without its closing quote");
    if (at() == quote) break;
    // Line breaks fold: one becomes a space, more become all but one of them.
    whitespace.clear();
    advance();
    std::string breaks;
    if (!quotedLineStart(t.mark)) return false;
    while (isBreak(at())) {
      breaks += '\n';
      advance();
      if (!quotedLineStart(t.mark)) return false;
    }
    out += breaks.empty() ? std::string(" ") : breaks;
  }
  advance();
  noteOrigin(t.mark.pos + 1);
  noteToken(line_);
  adjacentJson_ = flowLevel_ > 0;
  return keyAtOnce();
}

bool Scanner::escape(std::string& out) {
  const Mark start = mark();
  advance();  // the backslash
  const char c = at();
  int digits = 0;
  if (const auto escaped = letterEscape(c, "abtnvfr\"\\")) {
    out += *escaped;
    advance();
    return true;
  }
  switch (c) {
    case '0':
      out += '\0';
      break;
    case '\t':
      out += '\t';
      break;
    case 'e':
      out += '\x1b';
      break;
    case ' ':
      out += ' ';
      break;
    case '/':
      out += '/';
      break;
    case 'N':
      out += "\xC2\x85";
      break;
    case '_':
      out += "\xC2\xA0";
      break;
    case 'L':
      out += "\xE2\x80\xA8";
      break;
    case 'P':
      out += "\xE2\x80\xA9";
      break;
    case 'x':
      digits = 2;
      break;
    case 'u':
      digits = 4;
      break;
    case 'U':
      digits = 8;
      break;
    default:
      return fail("an unknown escape in a double-quoted scalar");
  }
  advance();
  if (digits == 0) return true;
  char32_t cp = 0;
  for (int k = 0; k < digits; ++k) {
    const int d = base::hexDigitValue(at());
    if (d < 0) return fail("an escape without its hex digits");
    cp = cp * 16 + static_cast<char32_t>(d);
    advance();
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return fail(start, "an escape of no Unicode character");
  }
  base::appendUtf8(out, cp);
  return true;
}

}  // namespace settings::yaml

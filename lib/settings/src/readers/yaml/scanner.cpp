// The parser is two layers, as YAML's productions invite: this scanner, which turns characters
// into tokens (indentation becomes explicit block starts and ends, an implicit key is found when
// its ':' comes and a key token is put in front of it), and the state machine over the tokens
// in parser.cpp that yields events. Both work in one pass; the scanner looks ahead only while an
// implicit key may still be open, which is at most one line of 1024 characters (or, for a flow
// mapping's key, 4096 tokens), so the cost is linear.

#include "readers/yaml/scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "settings/value.h"
#include "text.h"

namespace settings::yaml {
namespace {

/// A key longer than this many characters can not be implicit: the bound keeps the look-ahead
/// short.
constexpr size_t kMaxImplicitKey = 1024;
/// A flow mapping's key may be any node, on any number of lines; until its ':' comes the tokens
/// after it are held back, at most this many (a key no settings file comes near).
constexpr size_t kMaxKeyTokens = 4096;

bool isBreak(char c) { return c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}
bool isHex(char c) { return base::hexDigitValue(c) >= 0; }

// Characters of a URI (ns-uri-char) but the "%" escape, which is checked on its own.
bool isUriChar(char c) {
  if (isWordChar(c)) return true;
  switch (c) {
    case '#':
    case ';':
    case '/':
    case '?':
    case ':':
    case '@':
    case '&':
    case '=':
    case '+':
    case '$':
    case ',':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

// What a run of text stops at (see Scanner::copyRun), a bit for each kind of byte, so that a run
// costs one look-up a byte. Every byte that is no printable ASCII stops every run.
enum RunStop : unsigned char {
  kStopAlways = 1,
  kStopSpace = 2,
  kStopColon = 4,
  kStopFlowIndicator = 8,
  kStopSingleQuote = 16,
  kStopDoubleQuote = 32,
  kStopBackslash = 64,
};
constexpr std::array<unsigned char, 256> kRunStops = [] {
  std::array<unsigned char, 256> table{};
  for (size_t b = 0; b < table.size(); ++b) {
    if (b < 0x20 || b >= 0x7F) table[b] = kStopAlways;
  }
  table[' '] = kStopSpace;
  table[':'] = kStopColon;
  for (const char c : {',', '[', ']', '{', '}'})
    table[static_cast<unsigned char>(c)] = kStopFlowIndicator;
  table['\''] = kStopSingleQuote;
  table['"'] = kStopDoubleQuote;
  table['\\'] = kStopBackslash;
  return table;
}();

// c-printable, for the characters that may stand outside quoted scalars: not DEL, not the C1
// controls but NEL, no surrogate and not U+FFFE or U+FFFF. (C0 controls are refused before.)
bool isPrintable(char32_t cp) {
  if (cp == 0x7F || (cp >= 0x80 && cp <= 0x9F && cp != 0x85)) return false;
  return cp != 0xFFFE && cp != 0xFFFF;
}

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

// The tokens scanned but not yet taken: a few at a time, since the scanner looks ahead only
// while an implicit key may still be open. One buffer, reused once the queue runs empty, whose
// n-th slot holds the n-th token in the queue and the text of the n-th token pushed since it was
// last empty, wherever that token has moved to since.
class TokenQueue {
 public:
  explicit TokenQueue(std::pmr::memory_resource* memory) : slots_(memory) {}
  bool empty() const { return head_ == tail_; }
  size_t size() const { return tail_ - head_; }
  Token& front() { return slots_[head_].token; }
  // A new token at the back, to be filled in place, with an empty text of its own.
  // Every token passes here, so it is made in place wherever it is pushed; a slot is added
  // only while the queue is longer than ever before.
  [[gnu::always_inline]] Token& push(TokenKind kind, const Mark& m,
                                     ScalarStyle style = ScalarStyle::Plain) {
    if (tail_ == slots_.size()) grow();
    Slot& slot = slots_[tail_];
    slot.text.clear();
    Token& t = slot.token;
    t.kind = kind;
    t.mark = m;
    t.style = style;
    t.text = static_cast<uint32_t>(tail_++);
    t.handleLength = 0;
    t.origin = Token::kNoOrigin;
    t.size = 0;
    return t;
  }
  Token& back() { return slots_[tail_ - 1].token; }
  std::string& text(const Token& t) { return slots_[t.text].text; }
  const std::string& text(const Token& t) const { return slots_[t.text].text; }
  // Puts a new token in front of the token `offset` places from the front.
  void insert(size_t offset, TokenKind kind, const Mark& m) {
    const Token t = push(kind, m);
    for (size_t k = tail_ - 1; k > head_ + offset; --k) slots_[k].token = slots_[k - 1].token;
    slots_[head_ + offset].token = t;
  }
  void reserve(size_t n) { slots_.reserve(n); }
  void pop() {
    if (++head_ == tail_) head_ = tail_ = 0;
  }

 private:
  struct Slot {
    Token token;
    std::string text;
  };
  [[gnu::noinline]] void grow() { slots_.emplace_back(); }
  std::pmr::vector<Slot> slots_;
  size_t head_ = 0;
  size_t tail_ = 0;
};

}  // namespace

struct Scanner::Impl {
 public:
  explicit Impl(std::string_view text) {
    // Room for what a settings file needs, taken from the scanner's own bytes.
    tokens_.reserve(16);
    indents_.reserve(8);
    simpleKeys_.reserve(8);
    if (text.find('\r') != std::string_view::npos) {
      owned_ = normalizedBreaks(text);
      text_ = owned_;
    } else {
      text_ = text;
    }
  }

  // The next token without taking it; nullptr after an error.
  const Token* peek() {
    if (!frontReady_ && !ensureTokens()) return nullptr;
    frontReady_ = true;  // no later token can go in front of it
    return &tokens_.front();
  }
  // The token peek() gave, which stays valid until take().
  Token& front() { return tokens_.front(); }
  // A token's text, valid while the token is in the queue.
  std::string& text(const Token& t) { return tokens_.text(t); }
  // Only the caller's own text outlives the scanner: with rewritten line ends there is no origin.
  const char* origin(const Token& t) const {
    return t.origin == Token::kNoOrigin || !owned_.empty() ? nullptr : text_.data() + t.origin;
  }
  std::string_view value(const Token& t) const {
    return t.origin == Token::kNoOrigin ? std::string_view(tokens_.text(t))
                                        : text_.substr(t.origin, t.size);
  }
  void takeScalar(Event& e) {
    const Token& s = tokens_.front();
    e.style = s.style;
    e.value = value(s);
    e.origin = origin(s);
    e.line = s.mark.line + 1;
    e.column = s.mark.column + 1;
    take();
  }
  // Takes the front token; what remains of it is its mark.
  Mark take() {
    const Mark m = tokens_.front().mark;
    frontReady_ = false;
    ++tokensTaken_;
    tokens_.pop();
    return m;
  }
  const base::Error& error() const { return error_; }
  bool failed() const { return failed_; }

  bool fail(const Mark& m, std::string_view message) {
    if (!failed_) {
      failed_ = true;
      error_ = lineError(m.line + 1, m.column + 1, message);
    }
    return false;
  }
  bool fail(std::string_view message) { return fail(mark(), message); }

 private:
  struct SimpleKey {
    bool possible = false;
    bool required = false;
    bool tabBefore = false;  // tabs in the white space just before it
    // The key of a flow mapping may span lines; implicit keys elsewhere end on their line.
    bool inFlowMapping = false;
    size_t tokenNumber = 0;
    Mark mark;
  };

  // Notes where the text of the scalar just scanned (the newest token) lies unchanged, when it
  // does: from `from` in the caller's own text. Rewritten line ends make the text ours, which
  // dies with the scanner, so then there is no origin.
  void noteOrigin(size_t from) {
    Token& t = tokens_.back();
    const std::string& out = tokens_.text(t);
    if (owned_.empty() && !out.empty() && from <= text_.size() &&
        out.size() <= text_.size() - from &&
        std::memcmp(text_.data() + from, out.data(), out.size()) == 0) {
      t.origin = from;
      t.size = out.size();
    }
  }

  // ---- characters ----
  char at(size_t k = 0) const { return pos_ + k < text_.size() ? text_[pos_ + k] : '\0'; }
  bool atEnd(size_t k = 0) const { return pos_ + k >= text_.size(); }
  bool blankOrEnd(size_t k = 0) const { return atEnd(k) || isBlank(at(k)) || isBreak(at(k)); }
  Mark mark() const { return Mark{pos_, line_, column_}; }

  void advance() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 0;
      lineStart_ = pos_;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column_;
    }
  }
  // Copies one character (all its bytes) to `out`, refusing one that may not stand here.
  bool copyChar(std::string& out, bool anyPrintable = false) {
    const unsigned char b = static_cast<unsigned char>(at());
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t') || (b == 0x7F && !anyPrintable)) {
        return fail("control character in YAML text");
      }
      out += static_cast<char>(b);
      advance();
      return true;
    }
    const base::Utf8Step step = base::decodeUtf8(text_, pos_);
    if (!step.valid()) return fail("not UTF-8");
    if (!anyPrintable && !isPrintable(step.cp)) return fail("control character in YAML text");
    if (step.cp == 0xFEFF && !anyPrintable) return fail("byte order mark inside the text");
    out.append(text_.substr(pos_, step.length));
    for (size_t k = 0; k < step.length; ++k) advance();
    return true;
  }
  // Copies the run of printable ASCII characters from here on that holds none of `stops`
  // (RunStop bits), in one go: the common text of a line, which needs none of copyChar's checks.
  void copyRun(std::string& out, unsigned stops) {
    stops |= kStopAlways;
    size_t end = pos_;
    while (end < text_.size() && (kRunStops[static_cast<unsigned char>(text_[end])] & stops) == 0) {
      ++end;
    }
    out.append(text_.data() + pos_, end - pos_);
    column_ += end - pos_;
    pos_ = end;
  }
  // Passes over what copyRun would copy.
  void skipRun(unsigned stops) {
    stops |= kStopAlways;
    size_t end = pos_;
    while (end < text_.size() && (kRunStops[static_cast<unsigned char>(text_[end])] & stops) == 0) {
      ++end;
    }
    column_ += end - pos_;
    pos_ = end;
  }
  // Passes over the rest of the line (a comment), checking its characters.
  bool skipToLineEnd() {
    std::string ignored;
    while (!atEnd() && !isBreak(at())) {
      copyRun(ignored, 0);
      if (!atEnd() && !isBreak(at()) && !copyChar(ignored)) return false;
      ignored.clear();
    }
    return true;
  }
  bool atBom() const { return at() == '\xEF' && at(1) == '\xBB' && at(2) == '\xBF'; }
  // Whether a byte order mark at the start of this line opens a document prefix: at the start
  // of the stream or after a "...", anything may follow it; elsewhere a document is open, and
  // the mark may only stand in front of the next one, so that no more than white space and
  // comment lines (each perhaps behind a mark of its own) may lie between it and a "---", a
  // "..." or the end of the text. The lines looked at are remembered, so that a run of marked
  // comment lines is read once.
  bool bomAllowed() {
    if (prefixAllowed_ || pos_ < prefixUntil_) return true;
    const size_t end = commentLinesToDocument(pos_ + kByteOrderMark.size(), true);
    if (end == std::string_view::npos) return false;
    prefixUntil_ = end;
    return true;
  }
  // Where the comment lines from `i` on end (white space, perhaps a comment, and a line end,
  // each line perhaps behind a byte order mark) when they run up to a "---", a "..." or the
  // end of the text; npos when a line of content comes first. `lineStart`: `i` is where its
  // line begins, as far as columns go.
  size_t commentLinesToDocument(size_t i, bool lineStart) const {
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
  bool atDocumentMarker() const {
    if (column_ != 0) return false;
    const char c = at();
    return (c == '-' || c == '.') && at(1) == c && at(2) == c && blankOrEnd(3);
  }
  // The spaces that begin the current line, before any tab.
  size_t leadingSpaces() const {
    size_t n = 0;
    while (lineStart_ + n < text_.size() && text_[lineStart_ + n] == ' ') ++n;
    return n;
  }

  // ---- the token queue ----
  bool ensureTokens() {
    if (failed_) return false;
    while (true) {
      bool need = tokens_.empty();
      if (!need && possibleKeys_ > 0) {
        if (!staleSimpleKeys()) return false;
        for (const SimpleKey& k : simpleKeys_) {
          if (k.possible && k.tokenNumber == tokensTaken_) {
            need = true;
            break;
          }
        }
      }
      if (!need) return true;
      if (streamEnded_) return fail("the text ends inside a node");
      if (!fetchNextToken()) return false;
    }
  }

  // Queues a token that ends here.
  void push(TokenKind kind, const Mark& m) {
    tokens_.push(kind, m);
    noteToken(line_);
  }
  // The last token ended on line `endLine`.
  void noteToken(size_t endLine) {
    lastLine_ = endLine;
    adjacentJson_ = false;
    prefixAllowed_ = false;
  }

  bool fetchNextToken() {
    if (!streamStarted_) {
      streamStarted_ = true;
      simpleKeys_.emplace_back();
      simpleKeyAllowed_ = true;
      push(TokenKind::StreamStart, mark());
      prefixAllowed_ = true;
      return true;
    }
    if (!scanToNextToken()) return false;
    if (!staleSimpleKeys()) return false;
    if (flowLevel_ == 0) unrollIndent(static_cast<int>(column_));
    if (atEnd()) return fetchStreamEnd();

    const bool firstOnLine = lastLine_ != line_;
    if (firstOnLine) {
      // Most lines are indented with spaces alone, and then there is no tab to look for.
      const size_t spaces = lineStart_ + leadingSpaces();
      tabBefore_ =
          spaces < pos_ && text_.substr(spaces, pos_ - spaces).find('\t') != std::string_view::npos;
    }
    if (firstOnLine && (flowLevel_ > 0 || tabBefore_) &&
        static_cast<int>(leadingSpaces()) <= indent_) {
      return fail(flowLevel_ > 0 ? "a flow collection's line is indented too little"
                                 : "tab in indentation");
    }

    const char c = at();
    if (column_ == 0 && c == '%') return fetchDirective();
    if (atDocumentMarker()) {
      if (flowLevel_ > 0) return fail("document marker inside a flow collection");
      return fetchDocumentIndicator(c == '-' ? TokenKind::DocumentStart : TokenKind::DocumentEnd);
    }
    switch (c) {
      case '[':
        return fetchFlowCollectionStart(TokenKind::FlowSequenceStart);
      case '{':
        return fetchFlowCollectionStart(TokenKind::FlowMappingStart);
      case ']':
        return fetchFlowCollectionEnd(TokenKind::FlowSequenceEnd);
      case '}':
        return fetchFlowCollectionEnd(TokenKind::FlowMappingEnd);
      case ',':
        return fetchFlowEntry();
      case '*':
        return fetchAnchor(TokenKind::Alias);
      case '&':
        return fetchAnchor(TokenKind::Anchor);
      case '!':
        return fetchTag();
      case '\'':
      case '"':
        return fetchQuoted(c == '\'');
      case '|':
      case '>':
        if (flowLevel_ == 0) return fetchBlockScalar(c == '|', firstOnLine);
        break;
      case '-':
        if (blankOrEnd(1)) return fetchBlockEntry(firstOnLine);
        break;
      case '?':
        if (blankOrEnd(1)) return fetchKey(firstOnLine);
        break;
      case ':':
        if (blankOrEnd(1) || (flowLevel_ > 0 && (adjacentJson_ || isFlowIndicator(at(1))))) {
          return fetchValue(firstOnLine);
        }
        break;
      default:
        break;
    }
    if (canStartPlain()) return fetchPlain();
    return fail(std::string("unexpected character '") + c + "'");
  }

  // ns-plain-first: no indicator, but "-", "?" and ":" followed by a character that could go on.
  bool canStartPlain() const {
    const char c = at();
    switch (c) {
      case '-':
      case '?':
      case ':':
        return !blankOrEnd(1) && !(flowLevel_ > 0 && isFlowIndicator(at(1)));
      case ',':
      case '[':
      case ']':
      case '{':
      case '}':
      case '#':
      case '&':
      case '*':
      case '!':
      case '|':
      case '>':
      case '\'':
      case '"':
      case '%':
      case '@':
      case '`':
        return false;
      default:
        return true;
    }
  }

  // Skips white space, comments and line breaks up to the next token, and notes whether the
  // white space just before it held a tab.
  bool scanToNextToken() {
    tabBefore_ = false;
    while (true) {
      if (pos_ == lineStart_ && pos_ != bomEnd_ && atBom()) {
        // A byte order mark is no content: it may open a document prefix (the start of the
        // stream, of a later document, or a line between the comments before one), and takes
        // no column, so that what follows it is at the start of the line.
        if (!bomAllowed()) return fail("a byte order mark inside a document");
        pos_ += kByteOrderMark.size();
        lineStart_ = bomEnd_ = pos_;
      }
      while (isBlank(at())) {
        if (at() == '\t') tabBefore_ = true;
        advance();
      }
      if (at() == '#') {
        if (pos_ > lineStart_ && !isBlank(text_[pos_ - 1])) {
          return fail("a comment must follow white space");
        }
        if (!skipToLineEnd()) return false;
      }
      if (atEnd() || !isBreak(at())) return true;
      advance();
      tabBefore_ = false;
      if (flowLevel_ == 0) simpleKeyAllowed_ = true;
    }
  }

  // An implicit key of a block mapping or of a pair in a flow sequence ends on its line and
  // within kMaxImplicitKey characters (not bytes). A flow mapping's key is bound by neither,
  // but the tokens it holds back are, so that the look-ahead stays small.
  bool staleSimpleKeys() {
    if (possibleKeys_ == 0) return true;
    for (SimpleKey& k : simpleKeys_) {
      if (!k.possible) continue;
      if (k.inFlowMapping) {
        if (tokensTaken_ + tokens_.size() - k.tokenNumber > kMaxKeyTokens) {
          return fail(k.mark, "a flow mapping's key of more than " + std::to_string(kMaxKeyTokens) +
                                  " tokens");
        }
        continue;
      }
      if (k.mark.line < line_ || k.mark.column + kMaxImplicitKey < column_) {
        if (k.required) return fail(k.mark, "could not find the ':' of a key");
        k.possible = false;
        --possibleKeys_;
      }
    }
    return true;
  }

  bool saveSimpleKey() {
    if (!simpleKeyAllowed_) return true;
    if (!removeSimpleKey()) return false;
    SimpleKey& k = simpleKeys_.back();
    k.possible = true;
    ++possibleKeys_;
    k.required = flowLevel_ == 0 && indent_ == static_cast<int>(column_);
    k.tabBefore = tabBefore_;
    k.inFlowMapping = !flowMappings_.empty() && flowMappings_.back();
    k.tokenNumber = tokensTaken_ + tokens_.size();
    k.mark = mark();
    return true;
  }
  bool removeSimpleKey() {
    SimpleKey& k = simpleKeys_.back();
    if (k.possible && k.required) return fail(k.mark, "could not find the ':' of a key");
    if (k.possible) --possibleKeys_;
    k.possible = false;
    return true;
  }

  // ---- indentation ----
  void unrollIndent(int column) {
    while (indent_ > column) {
      tokens_.push(TokenKind::BlockEnd, mark());
      indent_ = indents_.back();
      indents_.pop_back();
    }
  }
  // Opens a block collection at `column` unless one is open there; its start token goes in
  // front of token `number` (or at the end).
  bool rollIndent(int column, size_t number, bool atEndOfQueue, TokenKind kind, const Mark& m,
                  bool tabBefore) {
    if (flowLevel_ > 0 || indent_ >= column) return true;
    if (tabBefore) return fail(m, "tab in indentation");
    if (indents_.size() > static_cast<size_t>(kMaxDepth)) {
      return fail(m, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    indents_.push_back(indent_);
    indent_ = column;
    if (atEndOfQueue) {
      tokens_.push(kind, m);
    } else {
      tokens_.insert(number - tokensTaken_, kind, m);
    }
    return true;
  }

  // ---- the tokens ----
  bool fetchStreamEnd() {
    unrollIndent(-1);
    // No key can be completed now, at whatever level of flow the text ended.
    for (SimpleKey& k : simpleKeys_) {
      if (k.possible && k.required) return fail(k.mark, "could not find the ':' of a key");
      k.possible = false;
    }
    possibleKeys_ = 0;
    streamEnded_ = true;
    simpleKeyAllowed_ = false;
    push(TokenKind::StreamEnd, mark());
    return true;
  }

  bool fetchDirective() {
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
  void skipBlanks() {
    while (isBlank(at())) advance();
  }
  // After a directive or a "...": only a comment may follow on the line.
  bool endOfLine() {
    skipBlanks();
    if (at() == '#' && pos_ > lineStart_ && !isBlank(text_[pos_ - 1])) {
      return fail("a comment must follow white space");
    }
    if (at() == '#' || atEnd() || isBreak(at())) return true;
    return fail("unexpected text after a directive or document end");
  }

  bool fetchDocumentIndicator(TokenKind kind) {
    unrollIndent(-1);
    if (!removeSimpleKey()) return false;
    simpleKeyAllowed_ = false;
    const Mark start = mark();
    for (int k = 0; k < 3; ++k) advance();
    push(kind, start);
    if (kind == TokenKind::DocumentEnd) {
      prefixAllowed_ = true;
      return endOfLine();
    }
    return true;
  }

  bool fetchFlowCollectionStart(TokenKind kind) {
    if (!saveSimpleKey()) return false;
    if (flowLevel_ >= kMaxDepth) {
      return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    ++flowLevel_;
    simpleKeys_.emplace_back();
    flowMappings_.push_back(kind == TokenKind::FlowMappingStart);
    simpleKeyAllowed_ = true;
    const Mark start = mark();
    advance();
    push(kind, start);
    return true;
  }
  bool fetchFlowCollectionEnd(TokenKind kind) {
    if (!removeSimpleKey()) return false;
    if (flowLevel_ > 0) {
      --flowLevel_;
      simpleKeys_.pop_back();
      flowMappings_.pop_back();
    }
    simpleKeyAllowed_ = false;
    const Mark start = mark();
    advance();
    push(kind, start);
    adjacentJson_ = flowLevel_ > 0;
    return true;
  }
  bool fetchFlowEntry() {
    if (!removeSimpleKey()) return false;
    simpleKeyAllowed_ = true;
    const Mark start = mark();
    advance();
    push(TokenKind::FlowEntry, start);
    return true;
  }

  bool fetchBlockEntry(bool firstOnLine) {
    const Mark start = mark();
    if (flowLevel_ > 0) return fail("a block sequence entry inside a flow collection");
    if (!simpleKeyAllowed_) return fail("a block sequence entry is not allowed here");
    if (firstOnLine && tabBefore_) return fail("tab in indentation");
    if (!rollIndent(static_cast<int>(column_), 0, true, TokenKind::BlockSequenceStart, start,
                    tabBefore_)) {
      return false;
    }
    if (!removeSimpleKey()) return false;
    simpleKeyAllowed_ = true;
    advance();
    push(TokenKind::BlockEntry, start);
    return true;
  }

  bool fetchKey(bool firstOnLine) {
    const Mark start = mark();
    if (flowLevel_ == 0) {
      if (!simpleKeyAllowed_) return fail("a mapping key is not allowed here");
      if (firstOnLine && tabBefore_) return fail("tab in indentation");
      if (!rollIndent(static_cast<int>(column_), 0, true, TokenKind::BlockMappingStart, start,
                      tabBefore_)) {
        return false;
      }
    }
    if (!removeSimpleKey()) return false;
    simpleKeyAllowed_ = flowLevel_ == 0;
    if (flowLevel_ == 0) explicitKeyColumn_ = static_cast<int>(column_);
    advance();
    push(TokenKind::Key, start);
    return true;
  }

  bool fetchValue(bool firstOnLine) {
    const Mark start = mark();
    SimpleKey& k = simpleKeys_.back();
    if (k.possible) {
      const SimpleKey key = k;
      k.possible = false;
      --possibleKeys_;
      tokens_.insert(key.tokenNumber - tokensTaken_, TokenKind::Key, key.mark);
      if (!rollIndent(static_cast<int>(key.mark.column), key.tokenNumber, false,
                      TokenKind::BlockMappingStart, key.mark, key.tabBefore)) {
        return false;
      }
      simpleKeyAllowed_ = false;
      if (static_cast<int>(key.mark.column) <= explicitKeyColumn_) explicitKeyColumn_ = -1;
    } else {
      if (flowLevel_ == 0) {
        if (!simpleKeyAllowed_) return fail("a mapping value is not allowed here");
        if (firstOnLine && tabBefore_) return fail("tab in indentation");
        if (!rollIndent(static_cast<int>(column_), 0, true, TokenKind::BlockMappingStart, start,
                        tabBefore_)) {
          return false;
        }
      }
      // The value of an explicit key may be a compact collection on its line ("? a\n: b: c");
      // that of an empty key ("a: 1\n: b") is a node like any other key's.
      simpleKeyAllowed_ = flowLevel_ == 0 && explicitKeyColumn_ == static_cast<int>(column_);
      if (flowLevel_ == 0) explicitKeyColumn_ = -1;
    }
    advance();
    push(TokenKind::Value, start);
    return true;
  }

  bool fetchAnchor(TokenKind kind) {
    if (!saveSimpleKey()) return false;
    simpleKeyAllowed_ = false;
    const Token& t = tokens_.push(kind, mark());
    std::string& name = tokens_.text(t);
    advance();
    while (!blankOrEnd() && !isFlowIndicator(at())) {
      if (!copyChar(name)) return false;
    }
    if (name.empty()) {
      return fail(t.mark, kind == TokenKind::Alias ? "an alias without a name"
                                                   : "an anchor without a name");
    }
    if (kind == TokenKind::Anchor && !separatedProperty()) {
      return fail("an anchor must be followed by white space");
    }
    noteToken(line_);
    return true;
  }

  // After a node's anchor or tag: white space before its content, or in a flow collection the
  // end of an empty node (a "[" or "{" right after it would be content without the space).
  bool separatedProperty() const {
    if (blankOrEnd()) return true;
    const char c = at();
    return flowLevel_ > 0 && (c == ',' || c == ']' || c == '}');
  }
  // A tag handle: "!", "!!" or "!word!", appended to `handle`. In a directive it must be whole;
  // before a node a lone "!word" is the primary handle with the suffix "word", left for the
  // caller to read.
  bool scanTagHandle(std::string& handle, bool directive) {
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
  // URI characters, with "%" escapes kept as they are (the parser decodes them); in a tag
  // suffix neither "!" nor flow indicators belong.
  bool scanUri(std::string& out, bool directive) {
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

  bool fetchTag() {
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

  bool fetchBlockScalar(bool literal, bool firstOnLine) {
    // On a line of its own it is a node of the collection it is indented deeper than, and no
    // entry of that collection.
    if (firstOnLine && static_cast<int>(column_) <= indent_) {
      return fail("a block scalar is indented too little");
    }
    if (!removeSimpleKey()) return false;
    simpleKeyAllowed_ = true;
    const Token& t = tokens_.push(TokenKind::Scalar, mark(),
                                  literal ? ScalarStyle::Literal : ScalarStyle::Folded);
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
  // A line that begins with a tab before a block scalar's indentation is no line of it. Only
  // comment lines (a line of white space is one) may follow a scalar outside it, up to the end
  // of the document; elsewhere the tab indents.
  bool endsDocument(size_t i) const {
    return commentLinesToDocument(i, false) != std::string_view::npos;
  }
  // Empty lines (and the indentation of the next line) inside a block scalar.
  bool blockScalarBreaks(int indent, std::string& breaks) {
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

  bool fetchQuoted(bool single) {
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
  // The white space that begins a continuation line of a quoted scalar, which must be
  // indented deeper than the block around it and may not be a document marker.
  bool quotedLineStart(const Mark& start) {
    if (atDocumentMarker()) return fail("document marker inside a quoted scalar");
    while (isBlank(at())) advance();
    if (atEnd()) return fail(start, "a quoted scalar without its closing quote");
    if (!isBreak(at()) && static_cast<int>(leadingSpaces()) <= indent_) {
      return fail("a quoted scalar's line is indented too little");
    }
    return true;
  }
  bool escape(std::string& out) {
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

  bool fetchPlain() {
    if (!saveSimpleKey()) return false;
    simpleKeyAllowed_ = false;
    const size_t from = pos_;
    Token& t = tokens_.push(TokenKind::Scalar, mark());
    // Most plain scalars lie in the text as they stand: their bytes are copied only once a line
    // break folds, and until then `end` is where the text read so far ends.
    std::string* out = nullptr;
    size_t end = pos_;
    const auto fold = [&]() -> std::string& {
      if (out == nullptr) {
        out = &tokens_.text(t);
        out->assign(text_.data() + from, end - from);
      }
      return *out;
    };
    size_t blanks = 0;  // the blanks just before pos_ on this line, kept if text follows
    bool leadingBlanks = false;
    size_t breaks = 0;  // line breaks since the last text
    size_t endLine = line_;
    const int indent = indent_ + 1;
    while (true) {
      // A mark at the start of a line may open the next document's prefix.
      if (atDocumentMarker() || at() == '#' || (leadingBlanks && pos_ == lineStart_ && atBom())) {
        break;
      }
      while (!blankOrEnd()) {
        const char c = at();
        if (c == ':' && (blankOrEnd(1) || (flowLevel_ > 0 && isFlowIndicator(at(1))))) break;
        if (flowLevel_ > 0 && isFlowIndicator(c)) break;
        if (leadingBlanks) {
          std::string& folded = fold();
          if (breaks == 1) {
            folded += ' ';
          } else {
            folded.append(breaks - 1, '\n');
          }
          leadingBlanks = false;
          breaks = 0;
        } else if (blanks > 0 && out != nullptr) {
          out->append(text_.data() + pos_ - blanks, blanks);
        }
        blanks = 0;
        const size_t before = pos_;
        const unsigned stops =
            flowLevel_ > 0 ? kStopSpace | kStopColon | kStopFlowIndicator : kStopSpace | kStopColon;
        if (out != nullptr) {
          copyRun(*out, stops);
          if (pos_ == before && !copyChar(*out)) return false;
        } else {
          skipRun(stops);
          if (pos_ == before) {
            if (!copyChar(passed_)) return false;
            passed_.clear();
          }
          end = pos_;
        }
        endLine = line_;
      }
      if (!isBlank(at()) && !isBreak(at())) break;
      bool tabIndented = false;
      while (isBlank(at()) || isBreak(at())) {
        if (isBlank(at())) {
          if (!leadingBlanks) ++blanks;
        } else {
          leadingBlanks = true;
          blanks = 0;
          ++breaks;
        }
        advance();
        // A line of the scalar begins with its indentation in spaces; one that has a tab
        // before it is no line of the scalar, which ends there (a line of white space is then
        // a comment line after it).
        if (flowLevel_ == 0 && pos_ == lineStart_ && at(leadingSpaces()) == '\t' &&
            static_cast<int>(leadingSpaces()) < indent) {
          tabIndented = true;
          break;
        }
      }
      if (tabIndented) break;
      if (!leadingBlanks || atEnd() || isBreak(at())) continue;
      if (flowLevel_ == 0 && static_cast<int>(leadingSpaces()) < indent) break;
      if (flowLevel_ > 0 && static_cast<int>(leadingSpaces()) <= indent_) {
        return fail("a flow collection's line is indented too little");
      }
    }
    if (out == nullptr) {
      t.origin = from;
      t.size = end - from;
    } else {
      noteOrigin(from);
    }
    noteToken(endLine);
    if (leadingBlanks) simpleKeyAllowed_ = true;
    return keyAtOnce();
  }

  // A scalar of a block mapping's line that its ':' follows at once is a key, and is taken as
  // one now: the parser need not wait for another token to learn that it is, and no token is
  // scanned twice. Anything else (a key on more lines, or further than an implicit key may
  // reach, or a ':' that is not a value here) is left for the next token to find, as ever.
  bool keyAtOnce() {
    if (flowLevel_ != 0 || possibleKeys_ == 0) return true;
    const SimpleKey& k = simpleKeys_.back();
    if (!k.possible || k.mark.line != line_) return true;
    size_t blanks = 0;
    while (at(blanks) == ' ') ++blanks;
    if (at(blanks) != ':' || !blankOrEnd(blanks + 1)) return true;
    if (k.mark.column + kMaxImplicitKey < column_ + blanks) return true;
    column_ += blanks;
    pos_ += blanks;
    return fetchValue(false);
  }

  // The queue and the stacks of a settings file fit in these bytes, so that a small file makes
  // no allocation for them; a larger one takes more from the heap as it grows.
  alignas(std::max_align_t) std::byte local_[2048];
  std::pmr::monotonic_buffer_resource memory_{local_, sizeof local_};

  std::string owned_;
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 0;
  size_t column_ = 0;
  size_t lineStart_ = 0;

  TokenQueue tokens_{&memory_};
  bool frontReady_ = false;  // peek() has made sure of the front token
  size_t tokensTaken_ = 0;
  bool streamStarted_ = false;
  bool streamEnded_ = false;

  int indent_ = -1;
  std::pmr::vector<int> indents_{&memory_};
  int explicitKeyColumn_ = -1;  // where the "?" of a block key waiting for its ':' stands
  int flowLevel_ = 0;
  bool simpleKeyAllowed_ = false;
  std::pmr::vector<SimpleKey> simpleKeys_{
      &memory_};             // one for each flow level, and one for block context
  size_t possibleKeys_ = 0;  // of them, those that may still be keys
  std::pmr::vector<bool> flowMappings_{std::pmr::polymorphic_allocator<bool>(
      &memory_)};  // for each flow level, whether it is a mapping

  // Byte order marks: where the last one passed over ends; whether one may open a line now
  // without looking ahead (no document is open); and up to where the lines ahead were found to
  // be a document prefix.
  size_t bomEnd_ = static_cast<size_t>(-1);
  bool prefixAllowed_ = false;
  size_t prefixUntil_ = 0;

  std::string passed_;  // a character checked and passed over, not kept

  bool tabBefore_ = false;     // the white space before the current token held a tab
  bool adjacentJson_ = false;  // in flow, a quoted scalar or collection ended just before
  size_t lastLine_ = static_cast<size_t>(-1);

  bool failed_ = false;
  base::Error error_;
};

Scanner::Scanner(std::string_view text) {
  static_assert(sizeof(Impl) <= kStateBytes && alignof(Impl) <= alignof(std::max_align_t));
  new (state_) Impl(text);
}
Scanner::~Scanner() { impl().~Impl(); }
const Token* Scanner::peek() { return impl().peek(); }
Token& Scanner::front() { return impl().front(); }
std::string& Scanner::text(const Token& t) { return impl().text(t); }
Mark Scanner::take() { return impl().take(); }
void Scanner::takeScalar(Event& e) { impl().takeScalar(e); }
const base::Error& Scanner::error() const { return impl().error(); }
bool Scanner::failed() const { return impl().failed(); }
bool Scanner::fail(const Mark& m, std::string_view message) { return impl().fail(m, message); }

}  // namespace settings::yaml

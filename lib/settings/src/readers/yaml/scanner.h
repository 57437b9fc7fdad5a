#pragma once
// The scanner of the YAML parser: characters in, tokens out. Indentation becomes explicit block
// starts and ends, and an implicit key is found when its ':' comes, a key token then put in
// front of it; it looks ahead only while such a key may still be open. The parser (parser.cpp)
// takes the tokens one at a time.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "readers/yaml/parser.h"
#include "settings/value.h"
#include "text.h"

namespace settings::yaml {

enum class TokenKind {
  StreamStart,
  StreamEnd,
  VersionDirective,
  TagDirective,
  ReservedDirective,
  DocumentStart,
  DocumentEnd,
  BlockSequenceStart,
  BlockMappingStart,
  BlockEnd,
  FlowSequenceStart,
  FlowSequenceEnd,
  FlowMappingStart,
  FlowMappingEnd,
  BlockEntry,
  FlowEntry,
  Key,
  Value,
  Alias,
  Anchor,
  Tag,
  Scalar,
};

struct Mark {
  size_t pos = 0;
  size_t line = 0;
  size_t column = 0;
};

struct Token {
  TokenKind kind = TokenKind::StreamEnd;
  Mark mark;
  ScalarStyle style = ScalarStyle::Plain;
  // Where the queue keeps its text (a scalar's content, an anchor or alias name; for a tag or a
  // %TAG directive, its handle and then its suffix or prefix), so that a token is plain data that
  // moves for nothing when another is put in front of it.
  uint32_t text = 0;
  // The handle's bytes at the start of the text: none for a verbatim or the non-specific tag.
  uint32_t handleLength = 0;
  // A scalar's content lies unchanged at this offset of the scanned text, `size` bytes (kNoOrigin:
  // it was folded or unescaped, and the text holds it), so a reader may point at it.
  size_t origin = kNoOrigin;
  size_t size = 0;
  static constexpr size_t kNoOrigin = static_cast<size_t>(-1);
};

inline std::string_view handleOf(const Token& t, std::string_view text) {
  return text.substr(0, t.handleLength);
}
inline std::string_view suffixOf(const Token& t, std::string_view text) {
  return text.substr(t.handleLength);
}

// The scanner's helpers: what a byte is to it, and its queue of tokens.

/// A key longer than this many characters can not be implicit: the bound keeps the look-ahead
/// short.
inline constexpr size_t kMaxImplicitKey = 1024;
/// A flow mapping's key may be any node, on any number of lines; until its ':' comes the tokens
/// after it are held back, at most this many (a key no settings file comes near).
inline constexpr size_t kMaxKeyTokens = 4096;

inline bool isBreak(char c) { return c == '\n'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isFlowIndicator(char c) {
  return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}
inline bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}
inline bool isHex(char c) { return base::hexDigitValue(c) >= 0; }

// Characters of a URI (ns-uri-char) but the "%" escape, which is checked on its own.
inline bool isUriChar(char c) {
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
inline constexpr std::array<unsigned char, 256> kRunStops = [] {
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

// Whether `c` begins a plain scalar in a block whatever follows it, and may stand in a run
// (see kRunStops): printable ASCII that is no indicator.
inline bool beginsPlainWord(char c) {
  if (kRunStops[static_cast<unsigned char>(c)] != 0) return false;
  switch (c) {
    case '-':
    case '?':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '%':
    case '@':
    case '`':
      return false;
    default:
      return true;
  }
}

// c-printable, for the characters that may stand outside quoted scalars: not DEL, not the C1
// controls but NEL, no surrogate and not U+FFFE or U+FFFF. (C0 controls are refused before.)
inline bool isPrintable(char32_t cp) {
  if (cp == 0x7F || (cp >= 0x80 && cp <= 0x9F && cp != 0x85)) return false;
  return cp != 0xFFFE && cp != 0xFFFF;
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
  // A new token at the back, to be filled in place, with an empty text of its own. Every
  // token passes here, so it is made in place wherever it is pushed; a slot is added only
  // while the queue is longer than ever before.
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
  Token& at(size_t k) { return slots_[head_ + k].token; }
  std::string& text(const Token& t) { return slots_[t.text].text; }
  const std::string& text(const Token& t) const { return slots_[t.text].text; }
  // Puts a new token in front of the token `offset` places from the front.
  void insert(size_t offset, TokenKind kind, const Mark& m) {
    const Token t = push(kind, m);
    for (size_t k = tail_ - 1; k > head_ + offset; --k) slots_[k].token = slots_[k - 1].token;
    slots_[head_ + offset].token = t;
  }
  // Room for `n` slots, the first `made` of them made at once, in one go rather than each by
  // a call of its own when first pushed to.
  void reserve(size_t n, size_t made) {
    slots_.reserve(n);
    slots_.resize(made);
  }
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

/// Scans a YAML stream. A failure ends the stream: every later peek() gives nullptr, and
/// error() says what and where. The whole scanner is here, its rarer tokens aside, so that the
/// parser's many small calls for each token cost no more than what they do.
class Scanner {
 public:
  explicit Scanner(std::string_view text);
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  /// The next token without taking it; nullptr after an error.
  [[gnu::always_inline]] const Token* peek() {
    // A token queued while no key is pending is the next one for sure; else the queue is
    // made sure of.
    if (!frontReady_ && (tokens_.empty() || possibleKeys_ > 0 || failed_) && !ensureTokens()) {
      return nullptr;
    }
    frontReady_ = true;  // no later token can go in front of it
    return &tokens_.front();
  }
  /// The token `k` places behind the front one, when it is queued already and no token can go
  /// in front of it any more (no key is pending); else nullptr, and peek() is the way on.
  const Token* queued(size_t k) {
    if (possibleKeys_ > 0 || failed_ || tokens_.size() <= k) return nullptr;
    return &tokens_.at(k);
  }
  /// The token peek() gave, which stays valid until take().
  Token& front() { return tokens_.front(); }
  /// A token's text, valid while the token is in the queue.
  std::string& text(const Token& t) { return tokens_.text(t); }
  /// Takes the front token, a scalar, into `e`: its style, its content (where it lies
  /// unchanged in the scanned text, or else its text, valid until the next token is scanned),
  /// where the text given to the constructor holds that content unchanged (or nullptr), and its
  /// place.
  [[gnu::always_inline]] void takeScalar(Event& e) {
    const Token& s = tokens_.front();
    e.style = s.style;
    e.value = value(s);
    e.origin = origin(s);
    e.line = s.mark.line + 1;
    e.column = s.mark.column + 1;
    take();
  }
  /// Takes the front token; what remains of it is its mark.
  [[gnu::always_inline]] Mark take() {
    const Mark m = tokens_.front().mark;
    frontReady_ = false;
    ++tokensTaken_;
    tokens_.pop();
    return m;
  }
  const base::Error& error() const { return error_; }
  bool failed() const { return failed_; }
  /// Ends the stream with an error at `m`; false, for the caller to return.
  bool fail(const Mark& m, std::string_view message) {
    if (!failed_) {
      failed_ = true;
      error_ = lineError(m.line + 1, m.column + 1, message);
    }
    return false;
  }
  /// The scanner's own bytes, for the parser's stack too: one pool for both, made and let go
  /// once.
  std::pmr::memory_resource* memory() { return &memory_; }

 private:
  bool fail(std::string_view message) { return fail(mark(), message); }
  // Only the caller's own text outlives the scanner: with rewritten line ends there is no origin.
  [[gnu::always_inline]] const char* origin(const Token& t) const {
    return t.origin == Token::kNoOrigin || !owned_.empty() ? nullptr : text_.data() + t.origin;
  }
  [[gnu::always_inline]] std::string_view value(const Token& t) const {
    return t.origin == Token::kNoOrigin ? std::string_view(tokens_.text(t))
                                        : text_.substr(t.origin, t.size);
  }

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
    const size_t end = runEnd(pos_, stops);
    out.append(text_.data() + pos_, end - pos_);
    column_ += end - pos_;
    pos_ = end;
  }
  // Passes over what copyRun would copy.
  void skipRun(unsigned stops) {
    const size_t end = runEnd(pos_, stops);
    column_ += end - pos_;
    pos_ = end;
  }
  // Where the run from `i` on that copyRun would copy ends. The run of a plain scalar in a
  // block, the commonest, is looked at eight bytes at a time.
  size_t runEnd(size_t i, unsigned stops) const {
    stops |= kStopAlways;
    const char* text = text_.data();
    const size_t size = text_.size();
    if (stops == (kStopAlways | kStopSpace | kStopColon)) {
      constexpr uint64_t kOnes = 0x0101010101010101ull;
      constexpr uint64_t kHigh = 0x8080808080808080ull;
      for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        // A byte's high bit in each: below '!' (a control or a space); 0x7F and above; ':'. A
        // borrow or carry may mark a byte after a marked one, never the first.
        const uint64_t below = (w - 0x21 * kOnes) & ~w;
        const uint64_t above = w | (w + kOnes);
        const uint64_t colon = w ^ (0x3A * kOnes);
        const uint64_t stop = (below | above | ((colon - kOnes) & ~colon)) & kHigh;
        if (stop != 0) return i + static_cast<size_t>(std::countr_zero(stop) >> 3);
      }
    }
    while (i < size && (kRunStops[static_cast<unsigned char>(text[i])] & stops) == 0) ++i;
    return i;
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
  bool bomAllowed();
  // Where the comment lines from `i` on end (white space, perhaps a comment, and a line end,
  // each line perhaps behind a byte order mark) when they run up to a "---", a "..." or the
  // end of the text; npos when a line of content comes first. `lineStart`: `i` is where its
  // line begins, as far as columns go.
  size_t commentLinesToDocument(size_t i, bool lineStart) const;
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
  [[gnu::noinline]] bool ensureTokens() {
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
    if (lineReady_) {
      // The last line left the scanner at the first character of this one, a word after
      // spaces alone: there is nothing to pass over, and no key is pending.
      lineReady_ = false;
      unrollIndent(static_cast<int>(column_));
      tabBefore_ = false;
      if (!atDocumentMarker() && keyValueLine()) return !failed_;
    }
    if (!scanToNextToken()) return false;
    if (possibleKeys_ > 0 && !staleSimpleKeys()) return false;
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
    // A word begins a plain scalar whatever follows it.
    if (beginsPlainWord(c)) {
      if (flowLevel_ == 0 && simpleKeyAllowed_ && possibleKeys_ == 0 && !tabBefore_ &&
          keyValueLine()) {
        return !failed_;
      }
      return fetchPlain();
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
    // Most keys and entries belong to a collection open already.
    if (flowLevel_ > 0 || indent_ >= column) return true;
    return openIndent(column, number, atEndOfQueue, kind, m, tabBefore);
  }
  [[gnu::noinline]] bool openIndent(int column, size_t number, bool atEndOfQueue, TokenKind kind,
                                    const Mark& m, bool tabBefore) {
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

  bool fetchDirective();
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

  bool fetchAnchor(TokenKind kind);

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
  bool scanTagHandle(std::string& handle, bool directive);
  // URI characters, with "%" escapes kept as they are (the parser decodes them); in a tag
  // suffix neither "!" nor flow indicators belong.
  bool scanUri(std::string& out, bool directive);

  bool fetchTag();

  bool fetchBlockScalar(bool literal, bool firstOnLine);
  // A line that begins with a tab before a block scalar's indentation is no line of it. Only
  // comment lines (a line of white space is one) may follow a scalar outside it, up to the end
  // of the document; elsewhere the tab indents.
  bool endsDocument(size_t i) const;
  // Empty lines (and the indentation of the next line) inside a block scalar.
  bool blockScalarBreaks(int indent, std::string& breaks);

  bool fetchQuoted(bool single);
  // The white space that begins a continuation line of a quoted scalar, which must be
  // indented deeper than the block around it and may not be a document marker.
  bool quotedLineStart(const Mark& start);
  bool escape(std::string& out);

  bool fetchPlain() {
    if (!saveSimpleKey()) return false;
    simpleKeyAllowed_ = false;
    const size_t from = pos_;
    Token& t = tokens_.push(TokenKind::Scalar, mark());
    if (flowLevel_ == 0 && wordOfLine(t)) return keyAtOnce();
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

  // The commonest lines of a settings file, read in one go: a block mapping's entry whose key
  // is one word of printable ASCII (so one column a byte) followed at once by its ':', and then
  // either the line's end (the value on the lines below) or spaces and a value of one such word
  // that the line's end follows, the next line (if any) holding text indented no deeper than
  // the key. The tokens are those that reading the key, its ':' and the value one by one would
  // queue (a block mapping's start in front when the key opens one), with the same marks, and
  // the scanner is left as that reading leaves it. Anything else is left to that reading,
  // nothing read: false. True once the line is taken, even when its mapping could not open
  // (then the scanner has failed).
  bool keyValueLine() {
    const char* text = text_.data();
    const size_t size = text_.size();
    const size_t keyFrom = pos_;
    const size_t keyEnd = runEnd(keyFrom, kStopSpace | kStopColon);
    if (keyEnd >= size || text[keyEnd] != ':' || keyEnd - keyFrom > kMaxImplicitKey) return false;
    // A key alone on its line: its ':' ends the line (or the text).
    const bool alone = keyEnd + 1 == size || isBreak(text[keyEnd + 1]);
    if (!alone && text[keyEnd + 1] != ' ') return false;
    size_t valueFrom = keyEnd + 1;
    size_t valueEnd = valueFrom;
    size_t next = valueFrom;  // where the next token may begin
    size_t nextLine = 0;
    const int column = static_cast<int>(column_);
    if (!alone) {
      while (valueFrom < size && text[valueFrom] == ' ') ++valueFrom;
      if (valueFrom == size || !beginsPlainWord(text[valueFrom])) return false;
      valueEnd = runEnd(valueFrom, kStopSpace | kStopColon);
      if (valueEnd < size && !isBreak(text[valueEnd])) return false;
      // The block mapping the key belongs to is indented to its column (an outer one was
      // closed before it), and the value's lines must be indented deeper.
      next = valueEnd;
      if (valueEnd < size) {
        nextLine = valueEnd + 1;
        if (!lineEndsScalar(nextLine, column, next)) return false;
      }
    }
    const Mark key = mark();
    if (indent_ < column &&
        !openIndent(column, 0, true, TokenKind::BlockMappingStart, key, false)) {
      return true;
    }
    tokens_.push(TokenKind::Key, key);
    Token& name = tokens_.push(TokenKind::Scalar, key);
    name.origin = keyFrom;
    name.size = keyEnd - keyFrom;
    column_ += keyEnd - keyFrom;
    pos_ = keyEnd;
    tokens_.push(TokenKind::Value, mark());
    if (column <= explicitKeyColumn_) explicitKeyColumn_ = -1;
    simpleKeyAllowed_ = false;
    if (alone) {
      // The line's end is left to the search for the next token.
      ++column_;
      ++pos_;
      noteToken(line_);
      return true;
    }
    column_ += valueFrom - keyEnd;
    pos_ = valueFrom;
    takeWord(tokens_.push(TokenKind::Scalar, mark()), valueFrom, valueEnd, nextLine, next);
    if (nextLine != 0) lineReady_ = next < size && beginsPlainWord(text[next]);
    return true;
  }

  // Whether the line at `lineStart` ends a one-line scalar before it: it holds text (or the text
  // ends) indented no deeper than `deepest`, so it cannot continue the scalar. `next` gets where
  // its text begins.
  [[gnu::always_inline]] bool lineEndsScalar(size_t lineStart, int deepest, size_t& next) const {
    const char* text = text_.data();
    const size_t size = text_.size();
    next = lineStart;
    while (next < size && text[next] == ' ') ++next;
    return next == size || (!isBlank(text[next]) && !isBreak(text[next]) &&
                            static_cast<int>(next - lineStart) <= deepest);
  }

  // Passes over a line break and the indentation of the line at `lineStart` to its text at
  // `next`, as a plain scalar's reading does; after a line break a key may begin.
  [[gnu::always_inline]] void enterLine(size_t lineStart, size_t next) {
    ++line_;
    lineStart_ = lineStart;
    column_ = next - lineStart;
    pos_ = next;
    simpleKeyAllowed_ = true;
  }

  // Makes `t` the word of this line from `from` to `end` and passes over it: to its end, or,
  // where `nextLine` (the start of the next line) is set, over the line break to `next`, that
  // line's text.
  [[gnu::always_inline]] void takeWord(Token& t, size_t from, size_t end, size_t nextLine,
                                       size_t next) {
    t.origin = from;
    t.size = end - from;
    noteToken(line_);
    if (nextLine == 0) {
      column_ += end - from;
      pos_ = end;
      return;
    }
    enterLine(nextLine, next);
  }

  // The commonest plain scalar of a block collection, read at once: text without white space
  // (all of it printable ASCII, so one column a byte) that a key's ':' ends, or the end of its
  // line when the next line holds text indented less than the scalar's lines must be (or the
  // text ends). The reading below would come to the same; anything else (more words, a fold,
  // a comment, a tab) is left to it, nothing read: false.
  bool wordOfLine(Token& t) {
    const char* text = text_.data();
    const size_t size = text_.size();
    const size_t from = pos_;
    const size_t end = runEnd(from, kStopSpace | kStopColon);
    if (end == from) return false;
    size_t next = end;  // where the next token may begin
    size_t nextLine = 0;
    if (end < size) {
      const char c = text[end];
      if (c == ':') {
        if (end + 1 < size && !isBlank(text[end + 1]) && !isBreak(text[end + 1])) return false;
      } else if (isBreak(c)) {
        nextLine = end + 1;
        if (!lineEndsScalar(nextLine, indent_, next)) return false;
      } else {
        return false;
      }
    }
    takeWord(t, from, end, nextLine, next);
    return true;
  }

  // A scalar of a block mapping's line that its ':' follows at once is a key, and is taken as
  // one now: the parser need not wait for another token to learn that it is, and no token is
  // scanned twice. Anything else (a key on more lines, or further than an implicit key may
  // reach, or a ':' that is not a value here) is left for the next token to find, as ever.
  [[gnu::always_inline]] bool keyAtOnce() {
    if (flowLevel_ != 0 || possibleKeys_ == 0) return true;
    const SimpleKey& k = simpleKeys_.back();
    if (!k.possible || k.mark.line != line_) return true;
    size_t blanks = 0;
    while (at(blanks) == ' ') ++blanks;
    if (at(blanks) != ':' || !blankOrEnd(blanks + 1)) return true;
    if (k.mark.column + kMaxImplicitKey < column_ + blanks) return true;
    column_ += blanks;
    pos_ += blanks;
    return fetchValue(false) && valueAtOnce();
  }

  // The value after a key's ':' on its line, when spaces alone stand between them and it is a
  // plain scalar, is scanned now as well: the search for the next token would pass over those
  // spaces and come to the same reading, and a settings file is mostly such lines. Anything
  // else (a tab, a comment, an indicator, the end of the line) is left to that search.
  [[gnu::always_inline]] bool valueAtOnce() {
    size_t spaces = 0;
    while (at(spaces) == ' ') ++spaces;
    if (spaces == 0 || atEnd(spaces)) return true;
    const char c = at(spaces);
    if (isBlank(c) || isBreak(c)) return true;
    pos_ += spaces;
    column_ += spaces;
    // A letter or a digit begins a plain scalar for sure; anything else is asked in full.
    if ((c == '-' || !isWordChar(c)) && !canStartPlain()) return true;
    tabBefore_ = false;
    return fetchPlain();
  }

  // The queue and the stacks of a settings file, the parser's and its reader's too, fit in
  // these bytes, so that a small file makes no allocation for them; a larger one takes more
  // from the heap as it grows.
  alignas(std::max_align_t) std::byte local_[4096];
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

  bool tabBefore_ = false;  // the white space before the current token held a tab
  // The scanner stands at the first character of a line, a word that spaces alone indent, in a
  // block, with no key pending: what a line read in one go leaves behind it.
  bool lineReady_ = false;
  bool adjacentJson_ = false;  // in flow, a quoted scalar or collection ended just before
  size_t lastLine_ = static_cast<size_t>(-1);

  bool failed_ = false;
  base::Error error_;
};

}  // namespace settings::yaml

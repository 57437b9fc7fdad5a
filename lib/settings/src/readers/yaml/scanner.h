#pragma once
// The scanner of the YAML parser: characters in, tokens out. Indentation becomes explicit block
// starts and ends, and an implicit key is found when its ':' comes, a key token then put in
// front of it; it looks ahead only while such a key may still be open. The parser (parser.cpp)
// takes the tokens one at a time.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "base/result.h"
#include "readers/yaml/parser.h"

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

/// Scans a YAML stream. A failure ends the stream: every later peek() gives nullptr, and
/// error() says what and where.
class Scanner {
 public:
  explicit Scanner(std::string_view text);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  /// The next token without taking it; nullptr after an error.
  const Token* peek();
  /// The token peek() gave, which stays valid until take().
  Token& front();
  /// A token's text, valid while the token is in the queue.
  std::string& text(const Token& t);
  /// Takes the front token, a scalar, into `e`: its style, its content (where it lies
  /// unchanged in the scanned text, or else its text, valid until the next token is scanned),
  /// where the text given to the constructor holds that content unchanged (or nullptr), and its
  /// place.
  void takeScalar(Event& e);
  /// Takes the front token; what remains of it is its mark.
  Mark take();
  const base::Error& error() const;
  bool failed() const;
  /// Ends the stream with an error at `m`; false, for the caller to return.
  bool fail(const Mark& m, std::string_view message);

  /// The bytes a scanner's state takes, held in place so that making one costs no allocation.
  static constexpr size_t kStateBytes = 3072;

 private:
  struct Impl;
  Impl& impl() { return *std::launder(reinterpret_cast<Impl*>(state_)); }
  const Impl& impl() const { return *std::launder(reinterpret_cast<const Impl*>(state_)); }
  alignas(std::max_align_t) std::byte state_[kStateBytes];
};

}  // namespace settings::yaml

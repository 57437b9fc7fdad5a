#pragma once
// A YAML 1.2.2 event parser: the text of a stream in, its events out, one at a time, as the
// definition's serialization tree would be walked. It holds no node: what a caller keeps of the
// events is its own affair, so the cost of a stream is its tokens and the open collections.
// Lines may end in LF, CRLF or CR; the caller has brought the text to UTF-8. A byte order mark
// may open the stream, any line of comments before a document, and a later document; it takes
// no column.

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>

#include "base/result.h"

namespace settings::yaml {

enum class EventKind {
  StreamStart,
  StreamEnd,
  DocumentStart,
  DocumentEnd,
  MappingStart,
  MappingEnd,
  SequenceStart,
  SequenceEnd,
  Scalar,
  Alias,
};

enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Event {
  EventKind kind = EventKind::StreamStart;
  /// Documents: begun with "---" or ended with "...". Collections: written in flow style.
  bool marked = false;
  ScalarStyle style = ScalarStyle::Plain;
  std::string anchor;  ///< the node's anchor, or the name an alias refers to
  std::string tag;     ///< the resolved tag ("tag:yaml.org,2002:str", "!local"), or empty
  /// A scalar's content: in the parsed text or the parser's own buffers, valid until the next
  /// call to next().
  std::string_view value;
  /// Where `value`'s bytes lie unchanged in the parsed text, or nullptr (folded, unescaped).
  const char* origin = nullptr;
  size_t line = 0;  ///< where the event's token begins, from 1
  size_t column = 0;
};

/// Parses a YAML stream. Every call to next() yields the next event; the first is StreamStart,
/// the last StreamEnd; an error ends the stream, and every later call gives it again.
class Parser {
 public:
  explicit Parser(std::string_view text);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  base::Result<void> next(Event& event);
  /// As next(), for a caller that asks for the error only once there is one: false then, and
  /// error() says what and where.
  bool step(Event& event);
  base::Error error();
  /// As step(), but an entry of a block mapping whose key and value are both scalars without
  /// properties, written on one line, may come whole: the key into `event`, the value into
  /// `value`, and then `paired` is set. Both stay valid until the next step.
  bool step(Event& event, Event& value, bool& paired);
  /// Bytes of the parser's own, which a caller may take from for its own stacks while the
  /// parser lives: a small file's fit, so that one pool serves the whole read.
  std::pmr::memory_resource* memory();

  /// The bytes a parser's state takes (its scanner's included), held in place so that making
  /// one costs no allocation.
  static constexpr size_t kStateBytes = 6144;

 private:
  struct Impl;
  Impl& impl();
  alignas(std::max_align_t) std::byte state_[kStateBytes];
};

}  // namespace settings::yaml

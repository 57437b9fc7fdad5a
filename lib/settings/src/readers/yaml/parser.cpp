// The parser: the scanner's tokens (scanner.h) in, events out, by a state machine whose states
// are the productions of the definition that a stream is read through. The grammar it reads,
// over the scanner's tokens (after YAML 1.2.2, chapters 7 to 9; "*" repeats, "?" is optional):
//
//   stream          ::= STREAM-START document* STREAM-END                          (§9.2)
//   document        ::= DIRECTIVE* DOCUMENT-START block-node? DOCUMENT-END*        (§9.1.4-5)
//                     | block-node DOCUMENT-END*              (bare: first, or after a "...")
//   block-node      ::= ALIAS | properties (block-content | flow-content)? | block-content
//                     | flow-content                                               (§8.2.3)
//   properties      ::= TAG ANCHOR? | ANCHOR TAG?                                  (§6.9)
//   block-content   ::= block-sequence | block-mapping | SCALAR                    (§8.2)
//   block-sequence  ::= BLOCK-SEQUENCE-START (BLOCK-ENTRY block-node?)* BLOCK-END  (§8.2.1)
//   indentless-seq  ::= (BLOCK-ENTRY block-node?)+        (a mapping's value, §8.2.3)
//   block-mapping   ::= BLOCK-MAPPING-START
//                       ((KEY block-or-indentless?)? (VALUE block-or-indentless?)?)*
//                       BLOCK-END                                                  (§8.2.2)
//   flow-content    ::= flow-sequence | flow-mapping | SCALAR                      (§7)
//   flow-sequence   ::= FLOW-SEQUENCE-START (flow-seq-entry FLOW-ENTRY)*
//                       flow-seq-entry? FLOW-SEQUENCE-END                          (§7.4.1)
//   flow-seq-entry  ::= flow-node | KEY flow-node? (VALUE flow-node?)?     (a single pair)
//   flow-mapping    ::= FLOW-MAPPING-START (flow-map-entry FLOW-ENTRY)*
//                       flow-map-entry? FLOW-MAPPING-END                           (§7.4.2)
//   flow-map-entry  ::= flow-node | KEY flow-node? (VALUE flow-node?)?
//   flow-node       ::= ALIAS | properties flow-content? | flow-content            (§7)
//
// A node left out (a "?" above) is an empty scalar, as the definition's e-node [106] is.

#include "readers/yaml/parser.h"

#include <memory_resource>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "readers/yaml/scanner.h"
#include "settings/value.h"

namespace settings::yaml {

// ---- the parser: tokens to events ----

struct Parser::Impl {
  // Where the parser is in the grammar: each state reads the production named beside it.
  enum class State {
    StreamPrefix,             // l-yaml-stream [211] §9.2, before its first document
    BareDocument,             // l-bare-document [207] §9.1.3, or the first of l-any-document
    AnyDocument,              // l-any-document [210] §9.2, after a l-document-suffix [205]
    ExplicitDocument,         // l-explicit-document [208] §9.1.4, after its c-directives-end
    DocumentSuffix,           // l-document-suffix [205] §9.1.1, or the next document's start
    BlockNode,                // s-l+block-node [196] §8.2.3
    BlockSequenceEntry,       // c-l-block-seq-entry [184] of l+block-sequence [183] §8.2.1
    IndentlessSequenceEntry,  // the same, at seq-space [201] §8.2.3: a mapping's value
    BlockMappingEntry,        // ns-l-block-map-entry [188] of l+block-mapping [187] §8.2.2
    BlockMappingValue,        // l-block-map-explicit-value [191], c-l-block-map-implicit-value
                              // [194] §8.2.2
    FlowSequenceFirstEntry,   // c-flow-sequence [137] §7.4.1, after its "["
    FlowSequenceEntry,        // ns-s-flow-seq-entries [138] §7.4.1, after an entry
    FlowSequencePairKey,      // ns-flow-pair [150] §7.4.1: its key
    FlowSequencePairValue,    // ns-flow-pair [150]: its c-ns-flow-map-separate-value [147]
    FlowSequencePairEnd,      // ns-flow-pair [150]: the end of its single-pair mapping
    FlowMappingFirstKey,      // c-flow-mapping [140] §7.4.2, after its "{"
    FlowMappingKey,           // ns-s-flow-map-entries [141] §7.4.2, after an entry
    FlowMappingValue,         // c-ns-flow-map-separate-value [147], or -adjacent-value [149]
    FlowMappingEmptyValue,    // ns-flow-map-implicit-entry [144] of a key alone: e-node [106]
    End,                      // after the stream's end
  };

  explicit Impl(std::string_view text) : scanner(text) { states.reserve(16); }

  Scanner scanner;
  State state = State::StreamPrefix;
  // The states to go back to, one for each open node, in the scanner's bytes, where a
  // settings file's fit.
  std::pmr::vector<State> states{scanner.memory()};
  // The current document's %TAG handles and their prefixes, found by hash, so that directives
  // and tags cost the same however many handles a document names.
  std::unordered_map<std::string, std::string> tagHandles;
  std::string lookup;         // a handle to look up, its buffer reused
  int depth = 0;              // open collections
  bool lastEndMarked = true;  // the last document ended with "...", or none began yet
  bool done = false;
  bool stopped = false;  // the last state yielded no event, or the stream has ended
  // Where a block mapping's scalar value may go in the step that yields its key (nullptr: no
  // such step), and whether it went there.
  Event* second = nullptr;
  bool paired = false;

  [[gnu::always_inline]] const Token* peek() { return scanner.peek(); }
  bool fail(const Mark& m, std::string_view message) { return scanner.fail(m, message); }

  void pop() {
    state = states.back();
    states.pop_back();
  }

  // Makes `e` a new event, reusing its buffers.
  static void reset(Event& e, EventKind kind, const Mark& m) {
    e.kind = kind;
    e.marked = false;
    e.style = ScalarStyle::Plain;
    e.anchor.clear();
    e.tag.clear();
    e.value = {};
    e.origin = nullptr;
    e.line = m.line + 1;
    e.column = m.column + 1;
  }

  bool next(Event& e) {
    switch (state) {
      case State::StreamPrefix: {
        const Token* t = peek();
        if (t == nullptr) return false;
        reset(e, EventKind::StreamStart, t->mark);
        scanner.take();
        state = State::BareDocument;
        return true;
      }
      case State::BareDocument:
        return documentStart(e, true);
      case State::AnyDocument:
        return documentStart(e, false);
      case State::ExplicitDocument:
        return documentContent(e);
      case State::DocumentSuffix:
        return documentEnd(e);
      case State::BlockNode:
        return node(e, true, false);
      case State::BlockSequenceEntry:
        return blockSequenceEntry(e);
      case State::IndentlessSequenceEntry:
        return indentlessSequenceEntry(e);
      case State::BlockMappingEntry:
        return blockMappingKey(e);
      case State::BlockMappingValue:
        return blockMappingValue(e);
      case State::FlowSequenceFirstEntry:
        return flowSequenceEntry(e, true);
      case State::FlowSequenceEntry:
        return flowSequenceEntry(e, false);
      case State::FlowSequencePairKey:
        return flowSequencePairKey(e);
      case State::FlowSequencePairValue:
        return flowSequencePairValue(e);
      case State::FlowSequencePairEnd: {
        const Token* t = peek();
        if (t == nullptr) return false;
        state = State::FlowSequenceEntry;
        reset(e, EventKind::MappingEnd, t->mark);
        --depth;
        return true;
      }
      case State::FlowMappingFirstKey:
        return flowMappingKey(e, true);
      case State::FlowMappingKey:
        return flowMappingKey(e, false);
      case State::FlowMappingValue:
        return flowMappingValue(e, false);
      case State::FlowMappingEmptyValue:
        return flowMappingValue(e, true);
      case State::End:
        return false;
    }
    return false;
  }

  static bool isDirective(const Token* t) {
    return t->kind == TokenKind::VersionDirective || t->kind == TokenKind::TagDirective ||
           t->kind == TokenKind::ReservedDirective;
  }

  bool documentStart(Event& e, bool implicit) {
    const Token* t = peek();
    if (t == nullptr) return false;
    {
      while (t->kind == TokenKind::DocumentEnd) {
        scanner.take();
        lastEndMarked = true;
        t = peek();
        if (t == nullptr) return false;
      }
    }
    const bool directive = isDirective(t);
    if (t->kind == TokenKind::StreamEnd) {
      reset(e, EventKind::StreamEnd, t->mark);
      scanner.take();
      state = State::End;
      stopped = true;
      return true;
    }
    tagHandles.clear();
    if (!directive && t->kind != TokenKind::DocumentStart) {
      // A bare document: the first of the stream, or one after a "...".
      if (!implicit && !lastEndMarked) return fail(t->mark, "expected '---' before a document");
      reset(e, EventKind::DocumentStart, t->mark);
      states.push_back(State::DocumentSuffix);
      state = State::BlockNode;
      return true;
    }
    if (directive && !lastEndMarked) {
      return fail(t->mark, "a directive after a document that was not ended with '...'");
    }
    bool version = false;
    while (isDirective(t)) {
      const Token d = scanner.front();
      const std::string text = std::move(scanner.text(d));
      scanner.take();
      if (d.kind == TokenKind::ReservedDirective) {
        // Ignored, as the definition asks of directives it does not name.
      } else if (d.kind == TokenKind::VersionDirective) {
        if (version) return fail(d.mark, "a second %YAML directive");
        version = true;
        if (text.substr(0, text.find('.')) != "1") {
          return fail(d.mark, "a YAML version this reader does not know");
        }
      } else {
        if (!tagHandles.try_emplace(std::string(handleOf(d, text)), suffixOf(d, text)).second) {
          return fail(d.mark, "a tag handle defined twice");
        }
      }
      t = peek();
      if (t == nullptr) return false;
    }
    if (t->kind != TokenKind::DocumentStart) return fail(t->mark, "expected '---'");
    reset(e, EventKind::DocumentStart, t->mark);
    e.marked = true;
    scanner.take();
    states.push_back(State::DocumentSuffix);
    state = State::ExplicitDocument;
    return true;
  }

  bool documentContent(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    switch (t->kind) {
      case TokenKind::VersionDirective:
      case TokenKind::TagDirective:
      case TokenKind::ReservedDirective:
      case TokenKind::DocumentStart:
      case TokenKind::DocumentEnd:
      case TokenKind::StreamEnd:
        pop();
        emptyScalar(e, t->mark);
        return true;
      default:
        return node(e, true, false);
    }
  }

  bool documentEnd(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    reset(e, EventKind::DocumentEnd, t->mark);
    lastEndMarked = false;
    if (t->kind == TokenKind::DocumentEnd) {
      e.marked = true;
      lastEndMarked = true;
      scanner.take();
    } else if (t->kind != TokenKind::DocumentStart && t->kind != TokenKind::StreamEnd) {
      return fail(t->mark, "expected the end of the document");
    }
    state = State::AnyDocument;
    return true;
  }

  static void emptyScalar(Event& e, const Mark& m) { reset(e, EventKind::Scalar, m); }

  // The tag a tag token names, its handle replaced by the prefix the document gives it and
  // its "%" escapes decoded.
  bool resolveTag(const Token& t, std::string& out) {
    const std::string& text = scanner.text(t);
    const std::string_view handle = handleOf(t, text);
    if (handle.empty()) {
      out = text;
      return true;
    }
    const std::string* prefix = nullptr;
    if (!tagHandles.empty()) {
      lookup.assign(handle);
      if (const auto it = tagHandles.find(lookup); it != tagHandles.end()) prefix = &it->second;
    }
    static const std::string kPrimary = "!";
    static const std::string kSecondary = "tag:yaml.org,2002:";
    if (prefix == nullptr && handle == "!") prefix = &kPrimary;
    if (prefix == nullptr && handle == "!!") prefix = &kSecondary;
    if (prefix == nullptr) {
      return fail(t.mark, "an undefined tag handle " + std::string(handle));
    }
    out = *prefix;
    const std::string_view suffix = suffixOf(t, text);
    for (size_t i = 0; i < suffix.size(); ++i) {
      if (suffix[i] == '%' && i + 2 < suffix.size()) {
        out += static_cast<char>(base::hexDigitValue(suffix[i + 1]) * 16 +
                                 base::hexDigitValue(suffix[i + 2]));
        i += 2;
      } else {
        out += suffix[i];
      }
    }
    return true;
  }

  bool open(Event& e, EventKind kind, const Mark& m, bool flow) {
    if (++depth > kMaxDepth) {
      return fail(m, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    e.kind = kind;  // its anchor and tag are the node's properties, already read
    e.marked = flow;
    e.value = {};
    e.origin = nullptr;
    e.line = m.line + 1;
    e.column = m.column + 1;
    return true;
  }

  bool node(Event& e, bool block, bool indentlessSequence) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind == TokenKind::Alias) {
      Token& a = scanner.front();
      reset(e, EventKind::Alias, a.mark);
      e.anchor.swap(scanner.text(a));
      scanner.take();
      pop();
      return true;
    }
    reset(e, EventKind::Scalar, t->mark);
    bool anchored = false;
    bool tagged = false;
    Mark propertiesMark = t->mark;
    while (t->kind == TokenKind::Anchor || t->kind == TokenKind::Tag) {
      Token& p = scanner.front();
      if (p.kind == TokenKind::Anchor) {
        if (anchored) return fail(p.mark, "a node with two anchors");
        anchored = true;
        e.anchor.swap(scanner.text(p));
      } else {
        if (tagged) return fail(p.mark, "a node with two tags");
        tagged = true;
        if (!resolveTag(p, e.tag)) return false;
      }
      scanner.take();
      t = peek();
      if (t == nullptr) return false;
    }
    const Mark m = t->mark;
    switch (t->kind) {
      case TokenKind::BlockEntry:
        if (indentlessSequence) {
          state = State::IndentlessSequenceEntry;
          return open(e, EventKind::SequenceStart, m, false);
        }
        break;
      case TokenKind::Scalar:
        scanner.takeScalar(e);
        pop();
        return true;
      case TokenKind::FlowSequenceStart:
        scanner.take();
        state = State::FlowSequenceFirstEntry;
        return open(e, EventKind::SequenceStart, m, true);
      case TokenKind::FlowMappingStart:
        scanner.take();
        state = State::FlowMappingFirstKey;
        return open(e, EventKind::MappingStart, m, true);
      case TokenKind::BlockSequenceStart:
        if (!block) break;
        scanner.take();
        state = State::BlockSequenceEntry;
        return open(e, EventKind::SequenceStart, m, false);
      case TokenKind::BlockMappingStart:
        if (!block) break;
        scanner.take();
        state = State::BlockMappingEntry;
        return open(e, EventKind::MappingStart, m, false);
      default:
        break;
    }
    if (anchored || tagged) {
      // Properties of an empty node.
      e.line = propertiesMark.line + 1;
      e.column = propertiesMark.column + 1;
      pop();
      return true;
    }
    return fail(m, block ? "expected a node" : "expected a node in a flow collection");
  }

  // A scalar without properties, the commonest node of a block mapping, is its event at once,
  // with no state to come back to.
  [[gnu::always_inline]] bool bareScalar(Event& e, State then) {
    reset(e, EventKind::Scalar, scanner.front().mark);
    scanner.takeScalar(e);
    state = then;
    return true;
  }

  bool close(Event& e, EventKind kind, const Mark& m) {
    reset(e, kind, m);
    --depth;
    pop();
    return true;
  }

  bool blockSequenceEntry(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind == TokenKind::BlockEntry) {
      const Mark m = scanner.take();
      t = peek();
      if (t == nullptr) return false;
      if (t->kind == TokenKind::Scalar) return bareScalar(e, State::BlockSequenceEntry);
      if (t->kind != TokenKind::BlockEntry && t->kind != TokenKind::BlockEnd) {
        states.push_back(State::BlockSequenceEntry);
        return node(e, true, false);
      }
      emptyScalar(e, m);
      return true;
    }
    if (t->kind == TokenKind::BlockEnd) return close(e, EventKind::SequenceEnd, scanner.take());
    return fail(t->mark, "expected a '-' of the block sequence");
  }

  bool indentlessSequenceEntry(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind == TokenKind::BlockEntry) {
      const Mark m = scanner.take();
      t = peek();
      if (t == nullptr) return false;
      if (t->kind == TokenKind::Scalar) return bareScalar(e, State::IndentlessSequenceEntry);
      if (t->kind != TokenKind::BlockEntry && t->kind != TokenKind::Key &&
          t->kind != TokenKind::Value && t->kind != TokenKind::BlockEnd) {
        states.push_back(State::IndentlessSequenceEntry);
        return node(e, true, false);
      }
      emptyScalar(e, m);
      return true;
    }
    return close(e, EventKind::SequenceEnd, t->mark);
  }

  bool blockMappingKey(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind == TokenKind::Key) {
      const Mark m = scanner.take();
      t = peek();
      if (t == nullptr) return false;
      if (t->kind == TokenKind::Scalar) {
        bareScalar(e, State::BlockMappingValue);
        if (second != nullptr) scalarValueToo();
        return true;
      }
      if (t->kind != TokenKind::Key && t->kind != TokenKind::Value &&
          t->kind != TokenKind::BlockEnd) {
        states.push_back(State::BlockMappingValue);
        return node(e, true, true);
      }
      state = State::BlockMappingValue;
      emptyScalar(e, m);
      return true;
    }
    if (t->kind == TokenKind::Value) {
      state = State::BlockMappingValue;
      emptyScalar(e, t->mark);
      return true;
    }
    if (t->kind == TokenKind::BlockEnd) return close(e, EventKind::MappingEnd, scanner.take());
    return fail(t->mark, "expected a key of the block mapping");
  }

  // After a block mapping's scalar key: its ':' and a scalar without properties, queued behind
  // it for good, are taken now, the scalar into `second`, as the value's state would take them.
  void scalarValueToo() {
    const Token* value = scanner.queued(0);
    if (value == nullptr || value->kind != TokenKind::Value) return;
    const Token* content = scanner.queued(1);
    if (content == nullptr || content->kind != TokenKind::Scalar) return;
    scanner.take();
    bareScalar(*second, State::BlockMappingEntry);
    paired = true;
  }

  bool blockMappingValue(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind == TokenKind::Value) {
      const Mark m = scanner.take();
      t = peek();
      if (t == nullptr) return false;
      if (t->kind == TokenKind::Scalar) return bareScalar(e, State::BlockMappingEntry);
      if (t->kind != TokenKind::Key && t->kind != TokenKind::Value &&
          t->kind != TokenKind::BlockEnd) {
        states.push_back(State::BlockMappingEntry);
        return node(e, true, true);
      }
      state = State::BlockMappingEntry;
      emptyScalar(e, m);
      return true;
    }
    state = State::BlockMappingEntry;
    emptyScalar(e, t->mark);
    return true;
  }

  bool flowSequenceEntry(Event& e, bool first) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind != TokenKind::FlowSequenceEnd) {
      if (!first) {
        if (t->kind != TokenKind::FlowEntry) return fail(t->mark, "expected ',' or ']'");
        scanner.take();
        t = peek();
        if (t == nullptr) return false;
      }
      if (t->kind == TokenKind::Key || t->kind == TokenKind::Value) {
        const Mark m = t->mark;
        if (t->kind == TokenKind::Key) scanner.take();
        state = State::FlowSequencePairKey;
        reset(e, EventKind::MappingStart, m);
        return open(e, EventKind::MappingStart, m, true);
      }
      if (t->kind != TokenKind::FlowSequenceEnd) {
        states.push_back(State::FlowSequenceEntry);
        return node(e, false, false);
      }
    }
    return close(e, EventKind::SequenceEnd, scanner.take());
  }

  bool flowSequencePairKey(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind != TokenKind::Value && t->kind != TokenKind::FlowEntry &&
        t->kind != TokenKind::FlowSequenceEnd) {
      states.push_back(State::FlowSequencePairValue);
      return node(e, false, false);
    }
    state = State::FlowSequencePairValue;
    emptyScalar(e, t->mark);
    return true;
  }

  bool flowSequencePairValue(Event& e) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind == TokenKind::Value) {
      scanner.take();
      t = peek();
      if (t == nullptr) return false;
      if (t->kind != TokenKind::FlowEntry && t->kind != TokenKind::FlowSequenceEnd) {
        states.push_back(State::FlowSequencePairEnd);
        return node(e, false, false);
      }
    }
    state = State::FlowSequencePairEnd;
    emptyScalar(e, t->mark);
    return true;
  }

  bool flowMappingKey(Event& e, bool first) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (t->kind != TokenKind::FlowMappingEnd) {
      if (!first) {
        if (t->kind != TokenKind::FlowEntry) return fail(t->mark, "expected ',' or '}'");
        scanner.take();
        t = peek();
        if (t == nullptr) return false;
      }
      if (t->kind == TokenKind::Key) {
        const Mark m = scanner.take();
        t = peek();
        if (t == nullptr) return false;
        if (t->kind != TokenKind::Value && t->kind != TokenKind::FlowEntry &&
            t->kind != TokenKind::FlowMappingEnd) {
          states.push_back(State::FlowMappingValue);
          return node(e, false, false);
        }
        state = State::FlowMappingValue;
        emptyScalar(e, m);
        return true;
      }
      if (t->kind == TokenKind::Value) {
        state = State::FlowMappingValue;
        emptyScalar(e, t->mark);
        return true;
      }
      if (t->kind != TokenKind::FlowMappingEnd) {
        states.push_back(State::FlowMappingEmptyValue);
        return node(e, false, false);
      }
    }
    return close(e, EventKind::MappingEnd, scanner.take());
  }

  bool flowMappingValue(Event& e, bool empty) {
    const Token* t = peek();
    if (t == nullptr) return false;
    if (empty) {
      state = State::FlowMappingKey;
      emptyScalar(e, t->mark);
      return true;
    }
    if (t->kind == TokenKind::Value) {
      scanner.take();
      t = peek();
      if (t == nullptr) return false;
      if (t->kind != TokenKind::FlowEntry && t->kind != TokenKind::FlowMappingEnd) {
        states.push_back(State::FlowMappingKey);
        return node(e, false, false);
      }
    }
    state = State::FlowMappingKey;
    emptyScalar(e, t->mark);
    return true;
  }
};

Parser::Impl& Parser::impl() { return *std::launder(reinterpret_cast<Impl*>(state_)); }

Parser::Parser(std::string_view text) {
  static_assert(sizeof(Impl) <= kStateBytes && alignof(Impl) <= alignof(std::max_align_t));
  new (state_) Impl(text);
}
Parser::~Parser() { impl().~Impl(); }

std::pmr::memory_resource* Parser::memory() { return impl().scanner.memory(); }

base::Result<void> Parser::next(Event& event) {
  if (step(event)) return {};
  return error();
}

bool Parser::step(Event& event) {
  Impl& p = impl();
  // A state that yields an event has met no error, so the scanner is asked only after one
  // that did not.
  if (p.stopped && (p.scanner.failed() || p.state == Impl::State::End)) return false;
  if (p.next(event)) return true;
  p.stopped = true;
  return false;
}

bool Parser::step(Event& event, Event& value, bool& paired) {
  Impl& p = impl();
  p.second = &value;
  p.paired = false;
  const bool ok = step(event);
  p.second = nullptr;
  paired = p.paired;
  return ok;
}

base::Error Parser::error() {
  Impl& p = impl();
  if (p.scanner.failed()) return p.scanner.error();
  if (p.state == Impl::State::End) return base::Error{"the stream has ended"};
  return base::Error{"invalid YAML"};
}

}  // namespace settings::yaml

// YAML settings files (YAML 1.2.2), read by libfyaml's event parser: our tree is built from its
// events as they come, so values are counted while parsing and no document tree of the library
// is ever made. The library is kept to what it does right, and guarded where it does not:
// - its diagnostics go to a sink of our own (it writes to standard error even when told to be
//   quiet), and its stream-error flag decides, so a later ill-formed document refuses the file;
// - aliases are resolved here, by the anchor's exact name, against completed nodes only (an
//   alias inside its own anchor is a cycle) and paid from the value budget;
// - duplicate keys are found here by exact text, in time linear in the keys;
// - control characters and runs of blank lines are screened before it sees the text: two
//   three-byte inputs with control characters hang it, and the time it takes for blank lines
//   inside a scalar grows with the square of their run;
// - tabs after a ':' value indicator that it would trip over are turned into the spaces they
//   mean, or refuse the file where they make it ill-formed (see untabValueIndicators).

#include <libfyaml.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

/// The longest run of blank lines a YAML file may hold. Settings files have a handful; the
/// bound keeps the cost of such runs (quadratic in their length) well under a second for an
/// 8 MiB file: 64 took 1.5 s here, 32 takes 0.8 s.
constexpr size_t kMaxBlankRun = 32;

/// The most documents a YAML stream may hold. Only the first one's values are read, but every
/// one is parsed, and each costs the library about a microsecond: two million "---" lines would
/// take two seconds.
constexpr int kMaxDocuments = 1024;

// The stream may hold tab, line feed, carriage return and any other character but the C0
// controls (whether DEL, C1 or U+FFFE are allowed where they stand, the parser decides: quoted
// scalars admit them, plain ones do not).
base::Result<void> screen(std::string_view text) {
  size_t blankRun = 0;
  bool lineBlank = true;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      if (b == '\n') {
        blankRun = lineBlank ? blankRun + 1 : 0;
        if (blankRun > kMaxBlankRun) {
          return base::Error{"more than " + std::to_string(kMaxBlankRun) + " blank lines in a row"};
        }
        lineBlank = true;
        continue;
      }
      if (b < 0x20 && b != '\t' && b != '\r') return base::Error{"control character in YAML text"};
      if (b != ' ' && b != '\t' && b != '\r') lineBlank = false;
      continue;
    }
    if (nextCodePoint(text, i) < 0) return base::Error{"not UTF-8"};
    lineBlank = false;
  }
  return {};
}

struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

// Keeps the library's messages: the first one becomes the error we report.
void collect(fy_diag*, void* user, const char* buf, size_t len) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) message->assign(buf, len);
}

// One parser of the library over a text, with its diagnostics going to our sink.
class LibraryParser {
 public:
  LibraryParser() = default;
  LibraryParser(const LibraryParser&) = delete;
  LibraryParser& operator=(const LibraryParser&) = delete;

  // False when the library cannot be set up. `text` must outlive the parser.
  bool open(std::string_view text) {
    fy_diag_cfg diagCfg;
    fy_diag_cfg_default(&diagCfg);
    diagCfg.fp = nullptr;
    diagCfg.output_fn = collect;
    diagCfg.user = &message_;
    diagCfg.colorize = false;
    diagCfg.show_source = false;
    diagCfg.show_position = true;
    diagCfg.show_type = false;
    diagCfg.show_module = false;
    diag_.reset(fy_diag_create(&diagCfg));
    if (!diag_) return false;
    // Kept, not printed: printing shows the source line, and that reads a byte past the end of
    // the text when the line ends in a CR one byte before it (fy_atom_raw_line_iter_next
    // looks at s[1] where s[0] is meant), a finding of the fuzzer.
    fy_diag_set_collect_errors(diag_.get(), true);
    fy_parse_cfg cfg{};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DISABLE_MMAP_OPT |
                                                FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
    cfg.diag = diag_.get();
    parser_.reset(fy_parser_create(&cfg));
    if (!parser_) return false;
    // An empty text is an empty stream; the library wants some bytes to point at.
    return fy_parser_set_string(parser_.get(), text.empty() ? "" : text.data(), text.size()) == 0;
  }

  fy_parser* get() const { return parser_.get(); }

  // The library's verdict on the stream, once it is read: its first message, if it gave one.
  base::Error streamError() const {
    void* iter = nullptr;
    if (const fy_diag_error* e = fy_diag_errors_iterate(diag_.get(), &iter)) {
      return base::Error{"line " + std::to_string(e->line) + ", column " +
                         std::to_string(e->column) + ": " + (e->msg != nullptr ? e->msg : "")};
    }
    std::string message = message_;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    return base::Error{message.empty() ? std::string("invalid YAML") : message};
  }

 private:
  std::string message_;
  std::unique_ptr<fy_diag, DiagDeleter> diag_;
  std::unique_ptr<fy_parser, ParserDeleter> parser_;  // declared last: destroyed first
};

bool isBlankOrEnd(std::string_view text, size_t i) {
  return i >= text.size() || text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
         text[i] == '\n';
}

// libfyaml 0.7.12 frees a record of its scanner twice, and the doubled entry in its free list
// crashes fy_parser_destroy or corrupts the heap: fy_fetch_value hands back the pending simple
// key of a ':' value indicator, and when the tab check that follows fails, its error path hands
// the same key back again. The check fails under an explicit key ("? a:\t|") when the blanks
// after the ':' hold a tab and are followed by "?", ":", "|", ">" or "- ". This finds the end
// of such blanks after text[colon], a superset of those: any ':' whose blanks hold a tab and
// end at one of those; 0 when there are none.
size_t tabbedRunEnd(std::string_view text, size_t colon) {
  size_t j = colon + 1;
  bool tab = false;
  while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) tab |= text[j++] == '\t';
  if (!tab || j >= text.size()) return 0;
  const char c = text[j];
  const bool trips =
      c == '?' || c == ':' || c == '|' || c == '>' || (c == '-' && isBlankOrEnd(text, j + 1));
  return trips ? j : 0;
}

bool hasTabbedRun(std::string_view text) {
  if (text.find('\t') == std::string_view::npos) return false;
  for (size_t i = text.find(':'); i != std::string_view::npos; i = text.find(':', i + 1)) {
    if (tabbedRunEnd(text, i) != 0) return true;
  }
  return false;
}

// Gives the text the library may read in place of one with such blanks, or the error.
// Blanks after a value indicator only separate, and a tab there means what a space means, so
// there the tabs become spaces: the library then reads "a:\t|", "a:\t>" and "a:\t?1" right.
// Where the blanks end at a block indicator ("?", ":" or "-" before a blank) in block context,
// the file is ill-formed, since a block collection cannot begin on the line of a ':' but after
// spaces in the compact forms, and is refused. The same ':' inside a quoted or block scalar, or
// in a comment, is text and keeps its tabs; the library never checks there. Which ':' is which
// the library's own tokens tell, scanned from the text with all those tabs made spaces: a tab
// made a space there moves no token's bounds, and that text is ill-formed where the file is
// (bar the refused indicators).
base::Result<std::string> untabValueIndicators(std::string_view text) {
  std::string spaced(text);
  for (size_t i = text.find(':'); i != std::string_view::npos; i = text.find(':', i + 1)) {
    for (size_t j = i + 1, end = tabbedRunEnd(text, i); j < end; ++j) spaced[j] = ' ';
  }
  std::string out(text);
  LibraryParser scanner;
  if (!scanner.open(spaced)) return base::Error{"cannot set up the YAML parser"};
  int flowLevel = 0;
  std::optional<base::Error> refused;
  while (fy_token* token = fy_scan(scanner.get())) {
    const enum fy_token_type type = fy_token_get_type(token);
    const fy_mark* mark = type == FYTT_VALUE ? fy_token_start_mark(token) : nullptr;
    if (type == FYTT_FLOW_SEQUENCE_START || type == FYTT_FLOW_MAPPING_START) ++flowLevel;
    if (type == FYTT_FLOW_SEQUENCE_END || type == FYTT_FLOW_MAPPING_END) --flowLevel;
    const size_t colon = mark != nullptr ? mark->input_pos : text.size();
    fy_scan_token_free(scanner.get(), token);
    if (colon >= text.size() || text[colon] != ':') continue;
    const size_t end = tabbedRunEnd(text, colon);
    if (end == 0) continue;
    const char c = text[end];
    if (flowLevel == 0 && c != '|' && c != '>' && isBlankOrEnd(text, end + 1)) {
      refused = base::Error{"tab before a block indicator"};
      break;
    }
    for (size_t j = colon + 1; j < end; ++j) out[j] = ' ';
  }
  if (refused) return *refused;
  if (fy_parser_get_stream_error(scanner.get())) return scanner.streamError();
  return out;
}

struct TokenIterDeleter {
  void operator()(fy_token_iter* it) const { fy_token_iter_destroy(it); }
};

// The token's text, read chunk by chunk: fy_token_get_text leaks the buffer it grows for a
// long scalar with many escapes (a finding of the fuzzer), the iterator frees what it makes.
std::string tokenText(fy_token* token) {
  std::string out;
  if (token == nullptr) return out;
  const std::unique_ptr<fy_token_iter, TokenIterDeleter> iter(fy_token_iter_create(token));
  if (!iter) return out;
  const fy_iter_chunk* chunk = nullptr;
  int error = 0;
  while ((chunk = fy_token_iter_chunk_next(iter.get(), chunk, &error)) != nullptr) {
    out.append(chunk->str, chunk->len);
  }
  return out;
}

// A plain, untagged scalar that YAML's core schema reads as null.
bool isNull(fy_event* ev, const std::string& text) {
  if (ev->scalar.tag != nullptr) return false;
  if (fy_token_scalar_style(ev->scalar.value) != FYSS_PLAIN) return false;
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Outside quoted scalars YAML allows only its printable characters (c-printable); the library
// does not check, and the screen cannot tell a quoted scalar from a plain one.
bool printableOutsideQuotes(fy_event* ev, const std::string& text) {
  const enum fy_scalar_style style = fy_token_scalar_style(ev->scalar.value);
  if (style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) return true;
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = nextCodePoint(text, i);
    if (cp == 0x7F || (cp >= 0x80 && cp <= 0x9F && cp != 0x85) || cp == 0xFFFE || cp == 0xFFFF) {
      return false;
    }
  }
  return true;
}

class Builder {
 public:
  // One event of the stream; false (with error_ set) ends the read.
  bool event(fy_event* ev) {
    if (ev->type == FYET_DOCUMENT_START && ++started_ > kMaxDocuments) {
      return fail("more than " + std::to_string(kMaxDocuments) + " documents");
    }
    if (documents_ > 1) return true;  // later documents are only checked by the parser
    // A top level that is no mapping refuses the file; what it holds does not matter.
    if (sawTop_ && !topMapping_ && ev->type != FYET_DOCUMENT_END) return true;
    switch (ev->type) {
      case FYET_DOCUMENT_START:
        ++documents_;
        return true;
      case FYET_SCALAR:
        return scalar(ev);
      case FYET_ALIAS:
        return alias(tokenText(ev->alias.anchor));
      case FYET_MAPPING_START:
        return open(Value::makeTable(), tokenText(ev->mapping_start.anchor));
      case FYET_SEQUENCE_START:
        return open(Value::makeList(), tokenText(ev->sequence_start.anchor));
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END:
        return close();
      case FYET_DOCUMENT_END:
        ++documents_;  // from here on, only the parser's verdict counts
        return true;
      default:
        return true;
    }
  }

  bool topIsMapping() const { return !sawTop_ || topMapping_; }
  Value& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Value node;
    std::string anchor;
    size_t anchorOrder = 0;  // when the anchor was met, among all anchors
    size_t budgetAtStart = 0;
    // Mappings: the key waiting for its value, whether it was text, and the keys seen so far.
    bool haveKey = false;
    bool keyUsable = false;
    std::string key;
    std::set<std::string> seen;  // ordered, so that no crafted keys can make lookups slow
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The current mapping has its key; `usable` tells whether it was text.
  void keyDone(bool usable, std::string key) {
    Frame& f = stack_.back();
    f.haveKey = true;
    f.keyUsable = usable;
    f.key = std::move(key);
  }

  bool expectingKey() const {
    return !stack_.empty() && stack_.back().node.kind == Value::Kind::Table &&
           !stack_.back().haveKey;
  }

  bool checkDuplicate(const std::string& key) {
    if (!stack_.back().seen.insert(key).second) return fail("duplicate key \"" + key + "\"");
    return true;
  }

  bool scalar(fy_event* ev) {
    std::string text = tokenText(ev->scalar.value);
    // Checked in skipped keys too: the file is ill-formed wherever the character stands.
    if (!printableOutsideQuotes(ev, text)) return fail("control character in YAML text");
    if (skipping_ > 0) return true;  // inside a key that is no text
    const std::string anchor = tokenText(ev->scalar.anchor);
    const bool null = isNull(ev, text);
    if (null) text.clear();
    if (expectingKey()) {
      std::string key = std::move(text);
      if (!checkDuplicate(key)) return false;
      if (!anchor.empty()) anchors_[anchor] = Anchored{Value::text(key), 1, ++anchorsMade_};
      keyDone(true, std::move(key));
      return true;
    }
    Value value = Value::text(std::move(text));
    if (!anchor.empty()) anchors_[anchor] = Anchored{value, 1, ++anchorsMade_};
    return place(std::move(value), null, 1);
  }

  // An alias names the latest node before it with that anchor; when that node is still open,
  // the alias lies inside it, a cycle.
  bool alias(const std::string& name) {
    const auto it = anchors_.find(name);
    const size_t completed = it == anchors_.end() ? 0 : it->second.order;
    for (const Frame& f : stack_) {
      if (f.anchor == name && f.anchorOrder > completed) {
        return fail("alias refers to a node that contains it");
      }
    }
    if (it == anchors_.end()) return fail("unknown alias \"" + name + "\"");
    if (skipping_ > 0) return true;  // inside a skipped key
    if (expectingKey()) {
      if (it->second.value.kind != Value::Kind::Scalar) {
        keyDone(false, {});
        return true;
      }
      if (!checkDuplicate(it->second.value.scalar)) return false;
      keyDone(true, it->second.value.scalar);
      return true;
    }
    return place(Value(it->second.value), false, it->second.cost);
  }

  bool open(Value container, std::string anchor) {
    if (skipping_ > 0 || expectingKey()) {
      ++skipping_;  // a key that is a collection is no text: skip it
      return true;
    }
    if (stack_.empty()) {
      sawTop_ = true;
      topMapping_ = container.kind == Value::Kind::Table;
      if (!topMapping_) return true;  // reported once the stream is read
    } else if (!budget_.spend()) {
      return fail(Budget::exhausted().message);
    }
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    Frame f;
    f.node = std::move(container);
    f.anchor = std::move(anchor);
    if (!f.anchor.empty()) f.anchorOrder = ++anchorsMade_;
    f.budgetAtStart = budget_.left();
    stack_.push_back(std::move(f));
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      if (--skipping_ == 0) keyDone(false, {});
      return true;
    }
    if (stack_.empty()) return true;  // the end of a top level that is no mapping
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    const size_t cost = f.budgetAtStart - budget_.left() + 1;
    if (!f.anchor.empty()) {
      // Kept for its aliases; the copy is paid for like the values it holds.
      if (!budget_.spend(cost)) return fail(Budget::exhausted().message);
      anchors_[f.anchor] = Anchored{f.node, cost, f.anchorOrder};
    }
    if (stack_.empty()) {
      root_ = std::move(f.node);
      return true;
    }
    return place(std::move(f.node), false, 0);
  }

  // Puts a finished value into the open collection; `cost` values are paid (a collection paid
  // for itself when it opened). A null value removes its key, so that the key falls back to the
  // default as if unnamed; a null list item is an empty text.
  bool place(Value value, bool null, size_t cost) {
    if (stack_.empty()) {
      sawTop_ = true;
      topMapping_ = false;
      // A document that is only a null is an empty one.
      if (null) topMapping_ = true;
      return true;
    }
    if (cost > 0 && !budget_.spend(cost)) return fail(Budget::exhausted().message);
    Frame& f = stack_.back();
    if (f.node.kind == Value::Kind::List) {
      f.node.list.push_back(std::move(value));
      return true;
    }
    f.haveKey = false;
    if (!f.keyUsable) return true;
    // Lowered here, so that of two keys that differ only in case the later one wins.
    std::string key = lowerAscii(f.key);
    if (null) {
      f.node.table.erase(key);
    } else {
      f.node.table.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
  }

  struct Anchored {
    Value value;
    size_t cost = 1;
    size_t order = 0;  // when its anchor was met, among all anchors
  };

  Budget budget_;
  std::vector<Frame> stack_;
  std::map<std::string, Anchored> anchors_;
  Value root_;
  std::string error_;
  int documents_ = 0;  // document starts and ends seen, up to the first document's end
  int started_ = 0;    // documents begun
  size_t anchorsMade_ = 0;
  size_t skipping_ = 0;  // open collections of a key that is no text, skipped with its value
  bool sawTop_ = false;
  bool topMapping_ = true;
};

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isPlainChar(char c) { return isWordChar(c) || c == '.' || c == '/' || c == '-'; }

// Most settings files are a few "key: value" lines, and setting up the library costs more than
// all the rest of a run. A file made only of lines "word: plain" (letters, digits and "_", in
// values also ".", "/" and "-", though not first), comment lines and blank lines means the same
// under every reading of YAML, so it is read here; anything else, even one
// character outside that set, goes to the library. The tests hold both readings to agreeing.
std::optional<base::Result<Value>> readSimple(std::string_view text) {
  Value root = Value::makeTable();
  Budget budget;
  std::set<std::string_view> seen;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t i = 0;
    while (i < line.size() && isWordChar(line[i])) ++i;
    if (i == 0 || line.substr(i, 2) != ": ") return std::nullopt;
    const std::string_view key = line.substr(0, i);
    std::string_view value = line.substr(i + 2);
    if (value.empty() || value[0] == '-') return std::nullopt;  // "- " would begin a list
    for (const char c : value) {
      if (!isPlainChar(c)) return std::nullopt;
    }
    if (!seen.insert(key).second) return std::nullopt;  // the library words the error
    const std::string lowered = lowerAscii(key);
    if (value == "null" || value == "Null" || value == "NULL") {
      root.table.erase(lowered);
      continue;
    }
    if (!budget.spend()) return base::Result<Value>(Budget::exhausted());
    root.table.insert_or_assign(lowered, Value::text(std::string(value)));
  }
  return base::Result<Value>(std::move(root));
}

}  // namespace

base::Result<Value> readYamlWithLibrary(std::string_view text);

base::Result<Value> readYaml(std::string_view text) {
  // The screen holds for every file, so that the two readings refuse the same ones.
  if (auto ok = screen(text); !ok) return ok.error();
  if (auto simple = readSimple(text)) return std::move(*simple);
  return readYamlWithLibrary(text);
}

base::Result<Value> readYamlWithLibrary(std::string_view text) {
  if (auto ok = screen(text); !ok) return ok.error();
  std::string untabbed;
  if (hasTabbedRun(text)) {
    auto mended = untabValueIndicators(text);
    if (!mended) return mended.error();
    untabbed = std::move(*mended);
    text = untabbed;
  }
  LibraryParser parser;
  if (!parser.open(text)) return base::Error{"cannot set up the YAML parser"};

  Builder builder;
  bool ok = true;
  while (fy_event* ev = fy_parser_parse(parser.get())) {
    ok = builder.event(ev);
    fy_parser_event_free(parser.get(), ev);
    if (!ok) break;
  }
  if (!ok) return base::Error{builder.error()};
  if (fy_parser_get_stream_error(parser.get())) return parser.streamError();
  if (!builder.topIsMapping()) return base::Error{"the top level must be a mapping"};
  return std::move(builder.root());
}

}  // namespace settings

// TOML 1.0 settings files, read in one pass straight into the settings tree.
//
// TOML's own rules (a key or a table defined once, a table not extended by dotted keys after
// its header, arrays and inline tables closed once written) hold for keys as they are written,
// while the store wants keys lowered, and the tree lowers every key it is given: keys that meet
// once lowered share one entry there, the later value wins and tables merge. Where no key of a
// file has a capital, keys as written are the tree's own, so the tree's lookup says which keys
// exist and a byte beside each table node what it is. A file with a capital in a key is read
// with an index of every key as written, under the table it belongs to, beside the tree. Texts
// that the file spells as they are kept (strings without escapes, numbers and dates in their
// plain form) are views into the file's own bytes.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool isBareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-';
}
// For each byte: 0 when it ends a bare key, kCapital for a capital letter, 1 for the others.
constexpr uint8_t kCapital = 2;
constexpr auto kBareKey = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (isBareKeyChar(static_cast<char>(c))) table[c] = c >= 'A' && c <= 'Z' ? kCapital : 1;
  }
  return table;
}();
// The characters a number, a date, a time or a boolean is written with.
bool isBareValueChar(char c) { return isBareKeyChar(c) || c == '+' || c == '.' || c == ':'; }

// What a key, as written, names in its table.
enum class Kind : uint8_t {
  Closed,         // a value: a scalar, an array or an inline table, complete as written
  Implicit,       // a table that a header named on its way ([a] of [a.b]); a header may define it
  Explicit,       // a table its own header defined
  Dotted,         // a table that dotted keys made; more dotted keys of its section may extend it
  ArrayOfTables,  // [[a]]; its id is that of its last element
};

// A key as written: a stretch of the file, or of the reader's own copy of unescaped keys.
// (No member initialisers: the reader holds kMaxDepth of them in place, and fills each it uses.)
struct KeyRef {
  uint32_t at;
  uint32_t length;
  bool copied;
  bool capitals;  // whether lowering changes it
};

// The parts of the key being read, at most kMaxDepth: held in place, since even a small file
// would otherwise spend more on growing a list than on reading its keys.
class KeyParts {
 public:
  void clear() { size_ = 0; }
  void push_back(const KeyRef& part) { parts_[size_++] = part; }
  size_t size() const { return size_; }
  const KeyRef& operator[](size_t i) const { return parts_[i]; }
  const KeyRef& back() const { return parts_[size_ - 1]; }

 private:
  KeyRef parts_[kMaxDepth];
  size_t size_ = 0;
};

// 16 bytes a key: a file of nothing but short headers costs the index about twice its size.
struct Entry {
  uint32_t parent;
  uint32_t id;
  uint32_t keyAt;
  uint32_t keyLength : 28;
  uint32_t copied : 1;  // the key is in the copy of unescaped keys
  uint32_t kindBits : 3;

  Kind kind() const { return static_cast<Kind>(kindBits); }
  void setKind(Kind k) { kindBits = static_cast<uint32_t>(k) & 7u; }
};
static_assert(sizeof(Entry) == 16);

// The index's entries, in blocks that are never moved: the first holds as many as a file of
// its size is likely to have, each later one twice the one before. A list that grows by copying
// would hold the old and the new copy at once, near the end of a large file, when every other
// part of the read is at its largest.
class Entries {
 public:
  explicit Entries(size_t expected) {
    while ((size_t{1} << firstBits_) < expected) ++firstBits_;
  }
  size_t size() const { return size_; }
  Entry& operator[](size_t i) {
    const auto block = static_cast<size_t>(std::bit_width((i >> firstBits_) + 1)) - 1;
    return blocks_[block][i - (((size_t{1} << block) - 1) << firstBits_)];
  }
  Entry& push_back(const Entry& e) {
    if (size_ == capacity_) {
      const size_t room = size_t{1} << (firstBits_ + blocks_.size());
      blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(room));
      capacity_ += room;
    }
    Entry& slot = (*this)[size_++];
    slot = e;
    return slot;
  }

 private:
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  uint32_t firstBits_ = 0;
};

// A table of the tree being filled: its id in the index, its node, its depth (the top is 1).
struct Place {
  uint32_t id;
  Node* node;
  int level;
};

// A key as written, looked up in its table: its entry in the index, or, read without the index,
// its node in the tree (nullptr when it is new).
struct Named {
  Entry* entry;
  Node* node;
  bool added;
};

// The reader has two ways to know what each key as written names. Where no key has a capital
// letter, keys as written are the tree's own keys, so the tree's lookup answers and a few bits
// beside each node say what it is: no second index, and one lookup a key. The first key with a
// capital ends that read (`needsIndex`), and the file is read again with the index of keys as
// written, where keys that meet once lowered are still told apart.
class Reader {
 public:
  Reader(std::string_view text, std::shared_ptr<const std::string> owner, bool indexed)
      : indexed_(indexed),
        text_(text),
        tree_(text, std::move(owner)),
        // Room for as many keys as a settings file of this size holds (one in about 20 bytes),
        // in one allocation each: grown step by step, the index costs more in fresh memory and
        // in hashes worked out again than in use.
        entries_(std::clamp<size_t>(text.size() / 20, 24, kMaxNodes + 1)) {
    if (!indexed) return;
    const size_t keys = std::clamp<size_t>(text.size() / 20, 24, kMaxNodes + 1);
    size_t slots = kInlineSlots;
    while (slots * 2 < keys * 3) slots *= 2;  // at most two thirds full
    if (slots > kInlineSlots) {
      slotStore_.assign(slots, 0);
      slots_ = slotStore_.data();
      slotCount_ = slots;
    }
    // Each run mixes a different value into its hashes (the stack's address moves from run to
    // run), so keys written to collide in the index in one run are spread in the next.
    int local = 0;
    seed_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local)) * 0x9E3779B97F4A7C15ull;
  }

  Reader(const Reader&) = delete;  // slots_ may point into the reader itself
  Reader& operator=(const Reader&) = delete;

  /// Whether the read stopped at a key with a capital, which needs the index of keys as written.
  bool needsIndex() const { return needsIndex_; }

  ReadResult run() {
    Place current{0, &tree_.root(), 1};
    for (;;) {
      skipBlanks();
      if (atEnd()) break;
      const char c = text_[pos_];
      if (c == '[') {
        auto table = header();
        if (!table) return table.error();
        current = *table;
      } else if (c != '#' && c != '\n' && c != '\r') {
        if (auto ok = keyValue(current); !ok) return ok.error();
      }
      if (auto ok = lineEnd(); !ok) return ok.error();
    }
    return std::move(tree_);
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  char peek(size_t ahead = 0) const { return at(pos_ + ahead); }

  // An error at text_[where], with its line and column (a column counts characters).
  base::Error errorAt(size_t where, std::string_view what) const {
    if (where > text_.size()) where = text_.size();
    size_t line = 1;
    size_t column = 1;
    for (size_t k = 0; k < where; ++k) {
      const auto b = static_cast<unsigned char>(text_[k]);
      if (b == '\n') {
        ++line;
        column = 1;
      } else if ((b & 0xC0) != 0x80) {
        ++column;
      }
    }
    return lineError(line, column, what);
  }
  base::Error error(std::string_view what) const { return errorAt(pos_, what); }
  base::Error unexpected() const {
    if (atEnd()) return error("unexpected end of the file");
    const char c = text_[pos_];
    if (static_cast<unsigned char>(c) >= 0x80) {
      return error("non-ASCII character outside a string or comment");
    }
    if (c == '\n' || c == '\r') return error("unexpected end of the line");
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return error("unexpected control character");
    }
    return error(std::string("unexpected '") + c + "'");
  }
  base::Error tooDeep() const {
    return error("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  base::Result<void> spend() {
    if (!budget_.spend()) return error(Budget::exhausted().message);
    return {};
  }

  // --- white space, comments, line ends ---------------------------------------------------

  // Past the printable ASCII bytes from `i` on but `quote` and the backslash, a few at most:
  // where plainRun stops early, and for short texts, which it cannot skip a word at a time.
  size_t plainBytes(size_t i, char quote) const {
    const size_t stop = std::min(text_.size(), i + 16);
    while (i < stop) {
      const char c = text_[i];
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b >= 0x7F || c == quote || c == '\\') break;
      ++i;
    }
    return i;
  }

  void skipBlanks() {
    while (!atEnd() && isBlank(text_[pos_])) ++pos_;
  }

  // A comment from its '#' to its line's end (which it leaves): tabs and any character but
  // the other control characters.
  base::Result<void> comment() {
    ++pos_;
    for (;;) {
      pos_ = plainRun(text_, pos_, '\n');
      pos_ = plainBytes(pos_, '\n');
      if (atEnd()) return {};
      const char c = text_[pos_];
      const auto b = static_cast<unsigned char>(c);
      if (c == '\n' || (c == '\r' && peek(1) == '\n')) return {};
      if (b >= 0x80) {
        const size_t start = pos_;
        if (nextCodePoint(text_, pos_) < 0) return errorAt(start, "not UTF-8");
      } else if (b >= 0x20 && b != 0x7F) {
        ++pos_;
      } else if (c == '\t' || c == '\\') {
        ++pos_;
      } else {
        return error("control character in a comment");
      }
    }
  }

  // After an item on its own line: blanks, a comment, then the line's end or the file's.
  base::Result<void> lineEnd() {
    skipBlanks();
    if (peek() == '#') {
      if (auto ok = comment(); !ok) return ok;
    }
    if (atEnd()) return {};
    if (peek() == '\n') {
      ++pos_;
      return {};
    }
    if (peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
      return {};
    }
    return unexpected();
  }

  // Blanks, comments and line ends, as an array may hold between its values.
  base::Result<void> skipSpace() {
    for (;;) {
      skipBlanks();
      if (atEnd()) return {};
      const char c = text_[pos_];
      if (c == '\n') {
        ++pos_;
      } else if (c == '\r' && peek(1) == '\n') {
        pos_ += 2;
      } else if (c == '#') {
        if (auto ok = comment(); !ok) return ok;
      } else {
        return {};
      }
    }
  }

  // --- strings ----------------------------------------------------------------------------

  // The string whose opening quote is at pos_, as its content: a view into the file when it
  // held no escape, else into scratch_.
  base::Result<std::string_view> string(std::string& scratch) {
    const char quote = text_[pos_];
    const bool literal = quote == '\'';
    const bool multiLine = peek(1) == quote && peek(2) == quote;
    pos_ += multiLine ? 3 : 1;
    if (multiLine) {  // a line end right after the opening quotes is no content
      if (peek() == '\n') {
        pos_ += 1;
      } else if (peek() == '\r' && peek(1) == '\n') {
        pos_ += 2;
      }
    }
    size_t from = pos_;  // the content from here on is not in scratch yet
    bool copied = false;
    size_t end = 0;
    for (;;) {
      pos_ = plainRun(text_, pos_, quote);
      pos_ = plainBytes(pos_, quote);
      if (atEnd()) return error("unterminated string");
      const char c = text_[pos_];
      const auto b = static_cast<unsigned char>(c);
      if (c == quote) {
        if (!multiLine) {
          end = pos_++;
          break;
        }
        size_t run = 1;
        while (run < 6 && peek(run) == quote) ++run;
        if (run < 3) {
          pos_ += run;
          continue;
        }
        // Up to two quotes of content may stand right before the closing three.
        if (run == 6) return errorAt(pos_ + 5, "unexpected quote after a string");
        end = pos_ + run - 3;
        pos_ += run;
        break;
      }
      if (c == '\\' && !literal) {
        if (!copied) scratch.clear();
        copied = true;
        scratch.append(text_, from, pos_ - from);
        if (auto ok = escape(multiLine, scratch); !ok) return ok.error();
        from = pos_;
        continue;
      }
      if (b >= 0x80) {
        const size_t start = pos_;
        if (nextCodePoint(text_, pos_) < 0) return errorAt(start, "not UTF-8");
      } else if ((b >= 0x20 && b != 0x7F) || c == '\t' || (multiLine && c == '\n')) {
        ++pos_;
      } else if (multiLine && c == '\r' && peek(1) == '\n') {
        // A line end inside the string is one line feed, however the file ends its lines.
        if (!copied) scratch.clear();
        copied = true;
        scratch.append(text_, from, pos_ - from);
        scratch += '\n';
        pos_ += 2;
        from = pos_;
      } else {
        return error(c == '\n' || c == '\r' ? "unterminated string"
                                            : "control character in a string");
      }
    }
    if (!copied) return text_.substr(from, end - from);
    scratch.append(text_, from, end - from);
    return std::string_view(scratch);
  }

  // The escape whose backslash is at pos_, appended to `out`.
  base::Result<void> escape(bool multiLine, std::string& out) {
    const size_t start = pos_++;
    const char letter = peek();
    if (multiLine && (isBlank(letter) || letter == '\n' || letter == '\r')) {
      // A backslash that ends a line takes the line end and all blanks and line ends after it.
      size_t k = pos_;
      while (isBlank(at(k))) ++k;
      if (at(k) != '\n' && !(at(k) == '\r' && at(k + 1) == '\n')) {
        return errorAt(start, "invalid escape");
      }
      for (;;) {
        if (isBlank(at(k)) || at(k) == '\n') {
          ++k;
        } else if (at(k) == '\r' && at(k + 1) == '\n') {
          k += 2;
        } else {
          break;
        }
      }
      pos_ = k;
      return {};
    }
    if (letter == 'u' || letter == 'U') {
      const size_t digits = letter == 'u' ? 4 : 8;
      char32_t cp = 0;
      for (size_t k = 1; k <= digits; ++k) {
        const int d = base::hexDigitValue(peek(k));
        if (d < 0) return errorAt(start, "invalid escape");
        cp = cp * 16 + static_cast<char32_t>(d);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return errorAt(start, "escape of no Unicode scalar value");
      }
      base::appendUtf8(out, cp);
      pos_ += digits + 1;
      return {};
    }
    if (const auto c = letterEscape(letter, "btnfr\"\\")) {
      out += *c;
      ++pos_;
      return {};
    }
    return errorAt(start, "invalid escape");
  }

  // --- keys ------------------------------------------------------------------------------

  std::string_view keyText(const KeyRef& key) const {
    const std::string_view from = key.copied ? std::string_view(copiedKeys_) : text_;
    return from.substr(key.at, key.length);
  }

  // A dotted key into parts_: at most kMaxDepth parts.
  base::Result<void> key() {
    parts_.clear();
    for (;;) {
      KeyRef part{0, 0, false, false};
      const char c = peek();
      if (c == '"' || c == '\'') {
        if (peek(1) == c && peek(2) == c) return error("a key cannot be a multi-line string");
        const size_t start = pos_;
        auto name = string(keyScratch_);
        if (!name) return name.error();
        if (name->data() < text_.data() || name->data() > text_.data() + text_.size()) {
          part.at = static_cast<uint32_t>(copiedKeys_.size());
          part.copied = true;
          copiedKeys_ += *name;
        } else {
          part.at = static_cast<uint32_t>(start + 1);
        }
        part.length = static_cast<uint32_t>(name->size());
        for (const char k : *name) part.capitals = part.capitals || (k >= 'A' && k <= 'Z');
      } else {
        const size_t start = pos_;
        uint8_t seen = 0;
        for (uint8_t kind;
             pos_ < text_.size() && (kind = kBareKey[static_cast<unsigned char>(text_[pos_])]) != 0;
             ++pos_) {
          seen |= kind;
        }
        if (pos_ == start) return unexpected();
        part.capitals = (seen & kCapital) != 0;
        part.at = static_cast<uint32_t>(start);
        part.length = static_cast<uint32_t>(pos_ - start);
      }
      if (part.capitals && !indexed_) {
        needsIndex_ = true;
        return error("a key with a capital needs the index of keys as written");
      }
      parts_.push_back(part);
      skipBlanks();
      if (peek() != '.') return {};
      if (parts_.size() >= static_cast<size_t>(kMaxDepth)) {
        return error("key with more than " + std::to_string(kMaxDepth) + " parts");
      }
      ++pos_;
      skipBlanks();
    }
  }

  // --- the index of keys as written ---------------------------------------------------------

  uint64_t hashOf(uint32_t parent, std::string_view name) const {
    // Eight bytes at a time: keys are short, and this is paid for every key of the file.
    constexpr uint64_t kMix = 0x9FB21C651E98DF25ull;
    uint64_t h = seed_ ^ (parent * 0xFF51AFD7ED558CCDull) ^ name.size();
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, name.data() + i, 8);
      h = (h ^ w) * kMix;
      h ^= h >> 31;
    }
    // The last bytes, as two loads that may overlap (each byte is in one of them), or for
    // fewer than four their first, middle and last.
    uint64_t tail = 0;
    const size_t rest = name.size() - i;
    const char* p = name.data() + i;
    if (rest >= 4) {
      uint32_t first;
      uint32_t last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + rest - 4, 4);
      tail = first | uint64_t{last} << 32;
    } else if (rest > 0) {
      tail = uint64_t{static_cast<unsigned char>(p[0])} |
             uint64_t{static_cast<unsigned char>(p[rest / 2])} << 8 |
             uint64_t{static_cast<unsigned char>(p[rest - 1])} << 16;
    }
    h = (h ^ tail) * kMix;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return h;
  }

  // The entry of `key` in table `parent`, and whether it was made now (with an id of its own;
  // the caller pays for it and says what it is). Valid until the next call.
  std::pair<Entry*, bool> entry(uint32_t parent, const KeyRef& key) {
    if ((entries_.size() + 1) * 4 > slotCount_ * 3) grow();
    const std::string_view name = keyText(key);
    const auto hash = static_cast<uint32_t>(hashOf(parent, name));
    const size_t mask = slotCount_ - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) {
        Entry& made =
            entries_.push_back(Entry{parent, nextId_++, key.at, key.length, key.copied, 0});
        slots_[i] = slotFor(entries_.size() - 1, hash);
        return {&made, true};
      }
      if ((slot & ~kSlotIndex) != (hash & ~kSlotIndex)) continue;
      Entry& e = entries_[(slot & kSlotIndex) - 1];
      if (e.parent == parent && keyText({e.keyAt, e.keyLength, e.copied != 0, false}) == name) {
        return {&e, false};
      }
    }
  }

  // What `key` names in the table `place`; a new key is made by the caller, who pays for it.
  Named lookup(const Place& place, const KeyRef& key) {
    if (indexed_) {
      auto [e, added] = entry(place.id, key);
      return {e, nullptr, added};
    }
    Node* found = tree_.find(*place.node, keyText(key));
    return {nullptr, found, found == nullptr};
  }
  Kind kindOf(const Named& name) const {
    if (indexed_) return name.entry->kind();
    const uint32_t at = tree_.indexOf(*name.node);
    if (at < kFirstKinds) return static_cast<Kind>(firstKinds_[at]);
    return at - kFirstKinds < kinds_.size() ? static_cast<Kind>(kinds_[at - kFirstKinds])
                                            : Kind::Closed;
  }
  // Says what `name` is, whose node in the tree is `node`.
  void mark(const Named& name, Kind kind, const Node& node) {
    if (indexed_) {
      name.entry->setKind(kind);
      return;
    }
    uint32_t at = tree_.indexOf(node);
    if (at < kFirstKinds) {
      firstKinds_[at] = static_cast<uint8_t>(kind);
      return;
    }
    at -= kFirstKinds;
    if (at >= kinds_.size()) kinds_.resize(std::max<size_t>(at + 1, kinds_.size() * 2));
    kinds_[at] = static_cast<uint8_t>(kind);
  }
  // The id of the table `name` names, as its keys are looked up (only the index needs one).
  static uint32_t idOf(const Named& name) { return name.entry != nullptr ? name.entry->id : 0; }

  // A slot holds the place of an entry in entries_, plus one, in its low bits (0 is a free
  // slot), and the top bits of the entry's hash above them: most keys that share a slot's
  // chain are told apart there, without a look at the entry or its text elsewhere in memory.
  static constexpr uint32_t kSlotIndex = (1u << 20) - 1;
  static_assert(kMaxNodes < kSlotIndex, "every entry is paid for, so they fit the slot's index");
  static uint32_t slotFor(size_t index, uint32_t hash) {
    return (hash & ~kSlotIndex) | static_cast<uint32_t>(index + 1);
  }

  void grow() {
    std::vector<uint32_t> bigger(slotCount_ * 2);
    bigger.swap(slotStore_);
    slots_ = slotStore_.data();
    slotCount_ = slotStore_.size();
    const size_t mask = slotCount_ - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
      const Entry& e = entries_[k];
      const auto hash = static_cast<uint32_t>(
          hashOf(e.parent, keyText({e.keyAt, e.keyLength, e.copied != 0, false})));
      size_t i = hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slotFor(k, hash);
    }
  }

  // --- tables -------------------------------------------------------------------------------

  // The table `name` in `node`: the one the tree holds under the lowered name, so that tables
  // whose names meet once lowered merge; whatever else it held there gives way to it.
  Node& tableIn(Node& node, std::string_view name) { return tree_.table(node, name); }

  // The last table of the array of tables `name` in `node`; a new array with one table when
  // something else holds the name.
  Node& lastTableIn(Node& node, std::string_view name) {
    if (Node* list = tree_.find(node, name); list != nullptr && list->isList()) {
      Node* last = tree_.lastItem(*list);
      if (last != nullptr && last->isTable()) return *last;
    }
    return tree_.appendTable(tree_.putList(node, name));
  }

  // Steps from `place` into the table that part `k` of the key names, as a header does.
  base::Result<void> headerStep(Place& place, size_t k, size_t start) {
    if (++place.level > kMaxDepth) return tooDeep();
    const std::string_view name = keyText(parts_[k]);
    const Named e = lookup(place, parts_[k]);
    if (e.added) {
      if (auto ok = spend(); !ok) return ok;
    }
    switch (e.added ? Kind::Implicit : kindOf(e)) {
      case Kind::Implicit:
      case Kind::Explicit:
      case Kind::Dotted:
        place.node = &tableIn(*place.node, name);
        if (e.added) mark(e, Kind::Implicit, *place.node);
        place.id = idOf(e);
        return {};
      case Kind::ArrayOfTables:
        place.id = idOf(e);
        place.node = &lastTableIn(*place.node, name);
        if (++place.level > kMaxDepth) return tooDeep();
        return {};
      case Kind::Closed:
        break;
    }
    return errorAt(start, "a header cannot add to a value that is not a table");
  }

  // "[a.b]" or "[[a.b]]": the table that the lines after it fill.
  base::Result<Place> header() {
    const size_t start = pos_;
    const bool array = peek(1) == '[';
    pos_ += array ? 2 : 1;
    skipBlanks();
    if (auto ok = key(); !ok) return ok.error();
    if (peek() != ']' || (array && peek(1) != ']')) return unexpected();
    pos_ += array ? 2 : 1;
    Place place{0, &tree_.root(), 1};
    for (size_t k = 0; k + 1 < parts_.size(); ++k) {
      if (auto ok = headerStep(place, k, start); !ok) return ok.error();
    }
    if (++place.level > kMaxDepth) return tooDeep();
    const KeyRef& last = parts_.back();
    const std::string_view name = keyText(last);
    const Named e = lookup(place, last);
    if (!array) {
      if (e.added) {
        if (auto ok = spend(); !ok) return ok.error();
      } else if (kindOf(e) != Kind::Implicit) {
        return errorAt(start, "table defined twice");
      }
      Node& table = tableIn(*place.node, name);
      mark(e, Kind::Explicit, table);
      return Place{idOf(e), &table, place.level};
    }
    if (e.added) {
      if (auto ok = spend(); !ok) return ok.error();  // the array, once
    } else if (kindOf(e) != Kind::ArrayOfTables) {
      return errorAt(start, "an array of tables cannot extend what is not one");
    }
    if (++place.level > kMaxDepth) return tooDeep();
    if (auto ok = spend(); !ok) return ok.error();  // the new element, whose id the entry takes
    // A new array as written starts a new list, even where another spelling left one.
    Node* list = e.added ? nullptr : tree_.find(*place.node, name);
    if (list == nullptr || !list->isList()) list = &tree_.putList(*place.node, name);
    mark(e, Kind::ArrayOfTables, *list);
    if (e.entry != nullptr) e.entry->id = nextId_++;
    return Place{idOf(e), &tree_.appendTable(*list), place.level};
  }

  // --- keys and values ----------------------------------------------------------------------

  // "a.b = value", in the table `place` (a section's, or an inline table's).
  base::Result<void> keyValue(Place place) {
    const size_t start = pos_;
    if (auto ok = key(); !ok) return ok;
    if (peek() != '=') return unexpected();
    ++pos_;
    skipBlanks();
    for (size_t k = 0; k + 1 < parts_.size(); ++k) {
      if (++place.level > kMaxDepth) return tooDeep();
      const Named e = lookup(place, parts_[k]);
      if (e.added) {
        if (auto ok = spend(); !ok) return ok;
      } else if (const Kind kind = kindOf(e); kind != Kind::Implicit && kind != Kind::Dotted) {
        return errorAt(start, kind == Kind::Closed
                                  ? "a dotted key cannot add to a value that is not a table"
                                  : "a dotted key cannot add to a table defined by its header");
      }
      place.node = &tableIn(*place.node, keyText(parts_[k]));
      mark(e, Kind::Dotted, *place.node);
      place.id = idOf(e);
    }
    const Named e = lookup(place, parts_.back());
    if (!e.added) return errorAt(start, "key defined twice");
    if (auto ok = spend(); !ok) return ok;
    // The value's node, made when the value is read, reads as Closed without the index.
    if (e.entry != nullptr) e.entry->setKind(Kind::Closed);
    return value(Target{place.node, parts_.back()}, place.level + 1);
  }

  // Where a value goes: a key of a table, or the end of an array (table == nullptr). The key
  // is held as its place, since a view into the copy of unescaped keys would not outlive the
  // keys of an inline table read before the value is stored.
  struct Target {
    Node* table;
    KeyRef key;
    Node* array = nullptr;
  };

  // Stores the scalar `text` where `target` says, in place of what an earlier spelling set.
  void putText(const Target& target, std::string_view text) {
    if (target.array != nullptr) {
      tree_.appendText(*target.array, text);
    } else {
      tree_.putText(*target.table, keyText(target.key), text);
    }
  }

  // A value at pos_, at depth `level` should it be an array or a table.
  base::Result<void> value(const Target& target, int level) {
    const char c = peek();
    if (c == '"' || c == '\'') {
      auto text = string(scratch_);
      if (!text) return text.error();
      putText(target, *text);
      return {};
    }
    if (c == '[') return array(target, level);
    if (c == '{') return inlineTable(target, level);
    return bareValue(target);
  }

  base::Result<void> array(const Target& target, int level) {
    if (level > kMaxDepth) return tooDeep();
    ++pos_;
    Node& node = target.array != nullptr ? tree_.appendList(*target.array)
                                         : tree_.putList(*target.table, keyText(target.key));
    const Target inner{nullptr, {}, &node};
    for (;;) {
      if (auto ok = skipSpace(); !ok) return ok;
      if (peek() == ']') break;
      if (auto ok = spend(); !ok) return ok;
      if (auto ok = value(inner, level + 1); !ok) return ok;
      if (auto ok = skipSpace(); !ok) return ok;
      if (peek() != ',') break;
      ++pos_;
    }
    if (peek() != ']') return unexpected();
    ++pos_;
    return {};
  }

  base::Result<void> inlineTable(const Target& target, int level) {
    if (level > kMaxDepth) return tooDeep();
    ++pos_;
    // Keys that meet once lowered merge with the table already there, as headers do.
    Node* node = target.array != nullptr ? &tree_.appendTable(*target.array)
                                         : &tableIn(*target.table, keyText(target.key));
    const Place place{nextId_++, node, level};
    skipBlanks();
    if (peek() == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      if (auto ok = keyValue(place); !ok) return ok;
      skipBlanks();
      if (peek() != ',') break;
      ++pos_;
      skipBlanks();
    }
    if (peek() != '}') return unexpected();
    ++pos_;
    return {};
  }

  // A number, a boolean, a date or a time, written as the text the tree keeps of it.
  base::Result<void> bareValue(const Target& target) {
    const size_t start = pos_;
    while (!atEnd()) {
      const char c = text_[pos_];
      if (isBareValueChar(c)) {
        ++pos_;
      } else if (c == ' ' && pos_ - start == 10 && at(start + 4) == '-' && isDigit(peek(1)) &&
                 isDigit(peek(2)) && peek(3) == ':') {
        ++pos_;  // a date and a time parted by one blank
      } else {
        break;
      }
    }
    if (!atEnd() && static_cast<unsigned char>(text_[pos_]) >= 0x80) return unexpected();
    if (pos_ == start) return unexpected();
    const std::string_view token = text_.substr(start, pos_ - start);
    char buffer[64];
    std::string_view shown;
    if (token == "true" || token == "false") {
      shown = token;
    } else if (token.size() >= 8 && isDigit(token[0]) && isDigit(token[1]) &&
               (token[2] == ':' || (isDigit(token[2]) && isDigit(token[3]) && token[4] == '-'))) {
      auto ok = dateTime(token, buffer);
      if (!ok) return errorAt(start, ok.error().message);
      shown = *ok;
    } else {
      auto ok = number(token, buffer);
      if (!ok) return errorAt(start, ok.error().message);
      shown = *ok;
    }
    // A value written in the form it is kept in is kept as a view into the file.
    if (shown == token) shown = token;
    putText(target, shown);
    return {};
  }

  // Digits with single underscores between them, from token[i]; moves i past them. False when
  // there is no digit or an underscore is out of place.
  static bool digits(std::string_view token, size_t& i, bool (*isDigitOf)(char)) {
    const size_t start = i;
    while (i < token.size()) {
      if (isDigitOf(token[i])) {
        ++i;
      } else if (token[i] == '_' && i > start && i + 1 < token.size() && isDigitOf(token[i + 1])) {
        ++i;
      } else {
        break;
      }
    }
    return i > start;
  }

  static bool isHexDigit(char c) { return base::hexDigitValue(c) >= 0; }
  static bool isOctDigit(char c) { return c >= '0' && c <= '7'; }
  static bool isBinDigit(char c) { return c == '0' || c == '1'; }
  static bool isDecDigit(char c) { return isDigit(c); }

  base::Result<std::string_view> number(std::string_view token, char (&buffer)[64]) {
    const base::Error invalid{"invalid value"};
    size_t i = 0;
    const bool negative = token[0] == '-';
    const bool signed_ = token[0] == '+' || negative;
    if (signed_) ++i;
    const std::string_view rest = token.substr(i);
    if (rest == "inf" || rest == "nan") {
      return std::string_view(rest == "nan" ? "nan" : negative ? "-inf" : "inf");
    }
    if (!signed_ && token.size() > 2 && token[0] == '0' &&
        (token[1] == 'x' || token[1] == 'o' || token[1] == 'b')) {
      const int base = token[1] == 'x' ? 16 : token[1] == 'o' ? 8 : 2;
      bool (*isDigitOf)(char) = base == 16 ? isHexDigit : base == 8 ? isOctDigit : isBinDigit;
      size_t k = 2;
      if (!digits(token, k, isDigitOf) || k != token.size()) return invalid;
      uint64_t v = 0;
      for (size_t j = 2; j < token.size(); ++j) {
        if (token[j] == '_') continue;
        const uint64_t d = static_cast<uint64_t>(base::hexDigitValue(token[j]));
        if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - d) / base) {
          return base::Error{"integer out of range"};
        }
        v = v * base + d;
      }
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
      return std::string_view(buffer, r.ptr - buffer);
    }
    // A decimal integer, or the whole part of a float: no leading zero.
    const size_t whole = i;
    if (!digits(token, i, isDecDigit)) return invalid;
    if (token[whole] == '0' && i - whole > 1) return invalid;
    if (i == token.size()) {
      uint64_t v = 0;
      const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + negative;
      for (size_t j = whole; j < i; ++j) {
        if (token[j] == '_') continue;
        const uint64_t d = static_cast<uint64_t>(token[j] - '0');
        if (v > (limit - d) / 10) return base::Error{"integer out of range"};
        v = v * 10 + d;
      }
      char* out = buffer;
      if (negative && v != 0) *out++ = '-';
      const auto r = std::to_chars(out, buffer + sizeof buffer, v);
      return std::string_view(buffer, r.ptr - buffer);
    }
    bool exponentNegative = false;
    if (token[i] == '.') {
      ++i;
      if (!digits(token, i, isDecDigit)) return invalid;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
      ++i;
      if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        exponentNegative = token[i] == '-';
        ++i;
      }
      if (!digits(token, i, isDecDigit)) return invalid;
    }
    if (i != token.size()) return invalid;
    floatDigits_.clear();
    for (size_t j = negative ? 0 : whole; j < token.size(); ++j) {
      if (token[j] != '_') floatDigits_ += token[j];
    }
    double v = 0;
    const auto parsed =
        std::from_chars(floatDigits_.data(), floatDigits_.data() + floatDigits_.size(), v);
    if (parsed.ec == std::errc::result_out_of_range) {
      // Past a double's range: as large, or as small, as a double gets.
      v = exponentNegative ? 0.0 : std::numeric_limits<double>::infinity();
      if (negative) v = -v;
    } else if (parsed.ec != std::errc()) {
      return invalid;
    }
    if (v == std::numeric_limits<double>::infinity()) return std::string_view("inf");
    if (v == -std::numeric_limits<double>::infinity()) return std::string_view("-inf");
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string_view(buffer, r.ptr - buffer);
  }

  // Two digits at token[i], as a number, or -1.
  static int twoDigits(std::string_view token, size_t i) {
    if (i + 2 > token.size() || !isDigit(token[i]) || !isDigit(token[i + 1])) return -1;
    return (token[i] - '0') * 10 + (token[i + 1] - '0');
  }

  // A time "HH:MM:SS[.frac]" at token[i], appended to `out`; moves i past it.
  static bool time(std::string_view token, size_t& i, std::string& out) {
    if (i + 8 > token.size()) return false;
    const int hour = twoDigits(token, i);
    const int minute = twoDigits(token, i + 3);
    const int second = twoDigits(token, i + 6);
    if (hour < 0 || hour > 23 || token[i + 2] != ':' || minute < 0 || minute > 59 ||
        token[i + 5] != ':' || second < 0 || second > 60) {
      return false;
    }
    out.append(token, i, 8);
    i += 8;
    if (i < token.size() && token[i] == '.') {
      const size_t start = ++i;
      while (i < token.size() && isDigit(token[i])) ++i;
      if (i == start) return false;
      // Nanoseconds at most, without the zeros that end them.
      size_t end = std::min(i, start + 9);
      while (end > start && token[end - 1] == '0') --end;
      if (end > start) {
        out += '.';
        out.append(token, start, end - start);
      }
    }
    return true;
  }

  static bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

  base::Result<std::string_view> dateTime(std::string_view token, char (&)[64]) {
    const base::Error invalid{"invalid date or time"};
    std::string& out = floatDigits_;
    out.clear();
    size_t i = 0;
    if (token[2] == ':') {
      if (!time(token, i, out) || i != token.size()) return invalid;
      return std::string_view(out);
    }
    const int century = twoDigits(token, 0);
    const int yy = twoDigits(token, 2);
    const int month = twoDigits(token, 5);
    const int day = twoDigits(token, 8);
    if (century < 0 || yy < 0 || token[4] != '-' || month < 1 || month > 12 || token.size() < 10 ||
        token[7] != '-' || day < 1) {
      return invalid;
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = century * 100 + yy;
    if (day > kDays[month - 1] || (month == 2 && day == 29 && !isLeapYear(year))) return invalid;
    out.append(token, 0, 10);
    if (token.size() == 10) return std::string_view(out);
    const char t = token[10];
    if (t != 'T' && t != 't' && t != ' ') return invalid;
    out += 'T';
    i = 11;
    if (!time(token, i, out)) return invalid;
    if (i == token.size()) return std::string_view(out);
    if ((token[i] == 'Z' || token[i] == 'z') && i + 1 == token.size()) {
      out += 'Z';
      return std::string_view(out);
    }
    if (token[i] != '+' && token[i] != '-') return invalid;
    const int hours = twoDigits(token, i + 1);
    const int minutes = twoDigits(token, i + 4);
    if (hours < 0 || hours > 23 || i + 3 >= token.size() || token[i + 3] != ':' || minutes < 0 ||
        minutes > 59 || i + 6 != token.size()) {
      return invalid;
    }
    if (hours == 0 && minutes == 0) {
      out += 'Z';
    } else {
      out.append(token, i, 6);
    }
    return std::string_view(out);
  }

  const bool indexed_;
  std::string_view text_;
  size_t pos_ = 0;
  Tree tree_;
  Budget budget_;
  uint64_t seed_ = 0;
  // Open addressing over entries_: in the reader itself for a short file, else in slotStore_.
  static constexpr size_t kInlineSlots = 64;
  uint32_t inlineSlots_[kInlineSlots] = {};
  std::vector<uint32_t> slotStore_;
  uint32_t* slots_ = inlineSlots_;
  size_t slotCount_ = kInlineSlots;
  Entries entries_;
  uint32_t nextId_ = 1;
  bool needsIndex_ = false;
  // Without the index: the Kind of each table node, by its index in the tree; those of a small
  // file's nodes in the reader itself, so that it allocates nothing for them.
  static constexpr uint32_t kFirstKinds = 64;
  uint8_t firstKinds_[kFirstKinds] = {};
  std::vector<uint8_t> kinds_;  // from node kFirstKinds on
  KeyParts parts_;
  std::string copiedKeys_;  // keys that held escapes, unescaped
  std::string keyScratch_;
  std::string scratch_;      // a string value that held escapes, unescaped
  std::string floatDigits_;  // a float without its underscores; a date or time as written out
};

}  // namespace

ReadResult readToml(std::string_view text, std::shared_ptr<const std::string> owner) {
  if (text.size() >= (size_t{1} << 28)) {  // the most a key's length in the index holds
    return base::Error{"file too large"};
  }
  {
    Reader reader(text, owner, false);
    auto tree = reader.run();
    if (!reader.needsIndex()) return tree;
  }
  return Reader(text, std::move(owner), true).run();
}

}  // namespace settings

// YAML settings files (YAML 1.2.2), built from the events of our own parser (yaml/parser.h) as
// they come: values are counted while parsing, and no other tree than ours is ever made. Here
// are the rules the definition leaves to an application, and the bounds a hostile file meets:
// - the first document's values are read; every later one is built too and dropped, so that an
//   ill-formed or ambiguous one (a duplicate key) refuses the file like the first would;
// - a null value (however it is written, or reached through an alias) leaves its key unset;
// - a null key (`: x`, `~: x`, `null: x`) is named "", as the empty text is; keys that are
//   collections are skipped with their values; all are lowered as read; two keys are one when
//   YAML's core schema makes them one value (1 and 0x1, not 1 and '1'; every null), and a
//   mapping may not hold one key twice; of two keys that are one name, the later wins;
// - the value limit counts the values of every document of the file;
// - aliases name the latest anchor before them, exactly; one inside its own anchor is a cycle;
//   their copies are paid from the value budget and may not hold more than ten times what the
//   document itself does; an anchored collection is copied from where it lies in the tree (a
//   node a later key replaced keeps its content), so that nesting anchors costs nothing until
//   an alias is met, and a copy shares the texts of what it copies.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "readers/yaml/parser.h"
#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

using yaml::Event;
using yaml::EventKind;

/// The most documents a stream may hold. Only the first one's values are read, but every one
/// is parsed; the bound keeps a stream of empty documents from costing without end.
constexpr int kMaxDocuments = 1024;

/// Aliases may copy up to this many times the size of what the document holds itself, and
/// always up to kAliasFloor, so that modest reuse never meets the bound.
constexpr size_t kAliasRatio = 10;
constexpr size_t kAliasFloor = 4096;
/// The size of a node for that bound: one, and one more for every kTextUnit bytes of text.
constexpr size_t kTextUnit = 64;

// A scalar as YAML compares mapping keys: by its type under the core schema and its value,
// so that 1 and 0x1 are one key, 1 and '1' two, and every null the same.
struct Key {
  enum class Type : unsigned char { Null, Bool, Int, Float, Str, Other };
  Type type = Type::Str;
  std::string value;  // the text of a Str; a canonical form of the others
  bool operator<(const Key& o) const { return type != o.type ? type < o.type : value < o.value; }
  bool operator==(const Key& o) const { return type == o.type && value == o.value; }
};

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

// What YAML's core schema reads as null: a plain, untagged scalar spelled so, or any !!null.
bool isNull(const Event& e) {
  if (!e.tag.empty()) return e.tag == "tag:yaml.org,2002:null";
  if (e.style != yaml::ScalarStyle::Plain) return false;
  const std::string_view v = e.value;
  switch (v.size()) {
    case 0:
      return true;
    case 1:
      return v[0] == '~';
    case 4:
      // Most four-letter words are no null: the first letter settles them.
      return (v[0] == 'n' || v[0] == 'N') && (v == "null" || v == "Null" || v == "NULL");
    default:
      return false;
  }
}

bool allOf(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!ok(c)) return false;
  }
  return true;
}
bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool isHexDigitChar(char c) {
  return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The core schema's integer forms, as a canonical decimal text; nullopt for none of them.
std::optional<std::string> canonicalInt(std::string_view v) {
  const bool negative = !v.empty() && v[0] == '-';
  std::string_view digits = v;
  int base = 10;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    digits.remove_prefix(1);
    if (!allOf(digits, isDecimal)) return std::nullopt;
  } else if (v.substr(0, 2) == "0o" && allOf(v.substr(2), isOctalDigit)) {
    digits.remove_prefix(2);
    base = 8;
  } else if (v.substr(0, 2) == "0x" && allOf(v.substr(2), isHexDigitChar)) {
    digits.remove_prefix(2);
    base = 16;
  } else if (!allOf(v, isDecimal)) {
    return std::nullopt;
  }
  unsigned long long n = 0;
  for (const char c : digits) {
    const auto d = static_cast<unsigned>(base::hexDigitValue(c));
    if (n > (~0ull - d) / static_cast<unsigned>(base)) return std::string(v);  // beyond 64 bits
    n = n * static_cast<unsigned>(base) + d;
  }
  std::string text = std::to_string(n);
  if (negative && n != 0) text.insert(text.begin(), '-');
  return text;
}

// Where the first significant digit of a decimal number (digits, a point, an exponent; no
// sign) stands: 0 for the units, 1 for the tens, -1 for the tenths. Only its sign is wanted,
// for a number too large or too small for a double, so a huge exponent saturates.
long long decimalMagnitude(std::string_view number) {
  const size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool minus = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1ll << 40);
    if (minus) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return -(1ll << 41);  // zero
  const long long place = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
  return place + exponent;
}

// The core schema's float forms, as a canonical text (every NaN its own); nullopt for none.
std::optional<std::string> canonicalFloat(std::string_view v, size_t& nans) {
  std::string_view body = v;
  const bool negative = !body.empty() && body[0] == '-';
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") return negative ? "-inf" : "inf";
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return "nan " + std::to_string(++nans);
  // [-+]? ( . [0-9]+ | [0-9]+ ( . [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
  size_t i = 0;
  while (i < body.size() && isDecimal(body[i])) ++i;
  const bool whole = i > 0;
  bool fraction = false;
  if (i < body.size() && body[i] == '.') {
    const size_t from = ++i;
    while (i < body.size() && isDecimal(body[i])) ++i;
    fraction = i > from;
  }
  if (!whole && !fraction) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    const size_t from = i;
    while (i < body.size() && isDecimal(body[i])) ++i;
    if (i == from) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double d = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double's range the value is as large or as small as a double reads it.
    if (decimalMagnitude(body) > 0) return negative ? "-inf" : "inf";
    d = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (d == 0) return std::string("0");  // -0.0 is 0.0
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%a", negative ? -d : d);
  return std::string(buffer);
}

// Whether a plain scalar that begins with `c` may be a boolean or a number under the core
// schema; most keys are words, which begin otherwise.
bool beginsAsBoolOrNumber(char c) {
  return (c >= '0' && c <= '9') || c == 't' || c == 'T' || c == 'f' || c == 'F' || c == '+' ||
         c == '-' || c == '.';
}

// The key a scalar event stands for (`null` when isNull says so). `nans` numbers the NaNs,
// each a key of its own.
Key keyOf(const Event& e, bool null, size_t& nans) {
  if (null) return Key{Key::Type::Null, {}};
  const std::string_view v = e.value;
  std::string_view tag = e.tag;
  const bool plain = e.style == yaml::ScalarStyle::Plain;
  if (tag.substr(0, kCoreTag.size()) == kCoreTag) {
    tag.remove_prefix(kCoreTag.size());
    if (tag == "str") return Key{Key::Type::Str, std::string(v)};
    if (tag != "null" && tag != "bool" && tag != "int" && tag != "float") {
      return Key{Key::Type::Other, e.tag + ' ' + std::string(v)};
    }
  } else if (!tag.empty()) {
    if (tag == "!") return Key{Key::Type::Str, std::string(v)};
    return Key{Key::Type::Other, e.tag + ' ' + std::string(v)};
  } else if (!plain) {
    return Key{Key::Type::Str, std::string(v)};
  }
  // Plain and untagged, or tagged with a core type: resolved as the core schema says. Most
  // keys are words, which begin as no boolean or number does.
  if (v.empty() || !beginsAsBoolOrNumber(v[0])) {
    return Key{Key::Type::Str, std::string(v)};
  }
  if (v == "true" || v == "True" || v == "TRUE") return Key{Key::Type::Bool, "true"};
  if (v == "false" || v == "False" || v == "FALSE") return Key{Key::Type::Bool, "false"};
  if (auto n = canonicalInt(v)) return Key{Key::Type::Int, std::move(*n)};
  if (auto f = canonicalFloat(v, nans)) return Key{Key::Type::Float, std::move(*f)};
  return Key{Key::Type::Str, std::string(v)};
}

// Whether a key holds a capital letter. Every key is looked at and most are words of eight
// letters or more, so those are looked at eight bytes at a time, the last eight overlapping.
bool hasCapitalLetter(std::string_view s) {
  const size_t n = s.size();
  if (n < 8) return hasCapital(s);
  // A byte's high bit where it is from 'A' (0x41) to 'Z' (0x5A): its low seven bits plus 0x3F
  // reach 0x80 from 'A' on, plus 0x25 from '[' on, and no sum carries into the next byte.
  const auto capitals = [](uint64_t w) {
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t heptets = w & kLow;
    return (heptets + 0x3F3F3F3F3F3F3F3Full) & ~(heptets + 0x2525252525252525ull) & ~w & ~kLow;
  };
  uint64_t w;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    if (capitals(w) != 0) return true;
  }
  std::memcpy(&w, s.data() + n - 8, 8);
  return capitals(w) != 0;
}

// Whether a scalar that is no null is, as a key, a text without capitals: untagged, and quoted
// or else beginning as no boolean or number does.
bool isWord(const Event& e) {
  const std::string_view v = e.value;
  if (!e.tag.empty() || v.empty() || hasCapitalLetter(v)) return false;
  return e.style != yaml::ScalarStyle::Plain || !beginsAsBoolOrNumber(v[0]);
}

// The keys of a large mapping, for telling a duplicate: each key's type and bytes in one buffer,
// and an open-addressing table of where they begin, so that a key costs little beside its text.
class KeySet {
 public:
  /// Adds `key`; false when it was there already.
  bool insert(const Key& key) {
    if ((count_ + 1) * 2 > table_.size()) grow();
    const size_t mask = table_.size() - 1;
    for (size_t at = hash(key.type, key.value) & mask;; at = (at + 1) & mask) {
      if (table_[at] == 0) {
        table_[at] = static_cast<uint32_t>(entries_.size() + 1);
        entries_.push_back(append(key));
        ++count_;
        return true;
      }
      if (matches(entries_[table_[at] - 1], key)) return false;
    }
  }

 private:
  struct Entry {
    uint32_t offset;  // in bytes_: the type, then the value
    uint32_t length;
  };

  static size_t hash(Key::Type type, std::string_view value) {
    return std::hash<std::string_view>()(value) * 31 + static_cast<size_t>(type);
  }
  std::string_view text(const Entry& e) const {
    return std::string_view(bytes_).substr(e.offset + 1, e.length);
  }
  bool matches(const Entry& e, const Key& key) const {
    return static_cast<Key::Type>(bytes_[e.offset]) == key.type && text(e) == key.value;
  }
  Entry append(const Key& key) {
    const Entry e{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(key.value.size())};
    bytes_ += static_cast<char>(key.type);
    bytes_ += key.value;
    return e;
  }
  void grow() {
    std::vector<uint32_t> table(std::max<size_t>(64, table_.size() * 2), 0);
    const size_t mask = table.size() - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      size_t at = hash(static_cast<Key::Type>(bytes_[e.offset]), text(e)) & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = static_cast<uint32_t>(i + 1);
    }
    table_ = std::move(table);
  }

  std::string bytes_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> table_;  // 0: empty; else an index into entries_, plus one
  size_t count_ = 0;
};

// Items in blocks that never move, none made before the first: a document without anchors pays
// nothing for them, and a large one is never copied whole as it grows.
template <typename T>
class Blocks {
 public:
  T& push() {
    if (size_ % kPerBlock == 0) blocks_.push_back(std::make_unique<T[]>(kPerBlock));
    return (*this)[size_++];
  }
  T& operator[](size_t i) { return blocks_[i / kPerBlock][i % kPerBlock]; }
  const T& operator[](size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kPerBlock = 256;
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// A document's anchors by name, the latest of each name: an anchored scalar keeps its text (where
// the tree or the file holds it) and what it is as a key, a collection the node the tree holds
// it in. Names lie in one buffer, found through an open-addressing table, so that a file of many
// anchors costs little more than their bytes.
class AnchorTable {
 public:
  struct Anchor {
    const char* name = nullptr;  // in blocks_, the key's canonical form right after it
    const char* text = nullptr;  // a scalar's, where the tree or the file keeps it
    uint32_t nameLength = 0;
    uint32_t keyValueLength = 0;  // a scalar key's canonical form, when it is no text
    uint32_t textLength = 0;
    uint32_t order = 0;       // when the anchor was met, among all anchors
    uint32_t collection = 0;  // an index into collections_, plus one; 0 for a scalar
    Key::Type keyType = Key::Type::Str;
  };
  // An anchored collection: where the tree holds it, and its kind, which it keeps in the
  // node's stead once a later key takes the node's place; what a copy costs the budget, and
  // its size.
  struct Collection {
    const Node* node;
    Kind kind;
    size_t cost;
    size_t units;
  };

  void defineScalar(std::string_view name, size_t order, std::string_view text, const Key& key) {
    const bool keyed = key.type != Key::Type::Str;
    Anchor& a = define(name, order, keyed ? key.value : std::string_view());
    a.text = text.data();
    a.textLength = static_cast<uint32_t>(text.size());
    a.keyType = key.type;
    a.collection = 0;
  }
  void defineCollection(std::string_view name, size_t order, const Node& node, Kind kind,
                        size_t cost, size_t units) {
    Anchor& a = define(name, order, {});
    a.text = nullptr;
    a.textLength = 0;
    a.keyType = Key::Type::Str;
    collections_.push() = {&node, kind, cost, units};
    a.collection = static_cast<uint32_t>(collections_.size());
  }

  const Anchor* find(std::string_view name) const {
    if (table_.empty()) return nullptr;
    const size_t mask = table_.size() - 1;
    for (size_t at = std::hash<std::string_view>()(name) & mask;; at = (at + 1) & mask) {
      if (table_[at] == 0) return nullptr;
      const Anchor& a = anchors_[table_[at] - 1];
      if (nameOf(a) == name) return &a;
    }
  }
  const Collection* collection(const Anchor& a) const {
    return a.collection == 0 ? nullptr : &collections_[a.collection - 1];
  }
  std::string_view text(const Anchor& a) const { return {a.text, a.textLength}; }
  Key key(const Anchor& a) const {
    return Key{a.keyType,
               std::string(a.keyType == Key::Type::Str
                               ? text(a)
                               : std::string_view(a.name + a.nameLength, a.keyValueLength))};
  }

 private:
  static std::string_view nameOf(const Anchor& a) { return {a.name, a.nameLength}; }
  // Copies `first` and `second` one after the other into the blocks, which never move.
  const char* store(std::string_view first, std::string_view second) {
    const size_t size = first.size() + second.size();
    if (size > left_) {
      const size_t block = std::max(size, kBlock);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
      cursor_ = blocks_.back().get();
      left_ = block;
    }
    char* at = cursor_;
    std::copy(first.begin(), first.end(), at);
    std::copy(second.begin(), second.end(), at + first.size());
    cursor_ += size;
    left_ -= size;
    return at;
  }
  // The anchor of `name`, which from now on is the one the name finds: a name defined again
  // takes its entry over, since no alias can reach the earlier node any more.
  Anchor& define(std::string_view name, size_t order, std::string_view keyValue) {
    if ((anchors_.size() + 1) * 2 > table_.size()) grow();
    const size_t mask = table_.size() - 1;
    size_t at = std::hash<std::string_view>()(name) & mask;
    while (table_[at] != 0 && nameOf(anchors_[table_[at] - 1]) != name) at = (at + 1) & mask;
    Anchor* a;
    if (table_[at] != 0 && keyValue.size() <= anchors_[table_[at] - 1].keyValueLength) {
      a = &anchors_[table_[at] - 1];
      std::copy(keyValue.begin(), keyValue.end(), const_cast<char*>(a->name) + a->nameLength);
    } else {
      if (table_[at] == 0) {
        anchors_.push() = Anchor();
        table_[at] = static_cast<uint32_t>(anchors_.size());
      }
      a = &anchors_[table_[at] - 1];
      a->name = store(name, keyValue);
      a->nameLength = static_cast<uint32_t>(name.size());
    }
    a->keyValueLength = static_cast<uint32_t>(keyValue.size());
    a->order = static_cast<uint32_t>(order);
    return *a;
  }
  void grow() {
    std::vector<uint32_t> table(std::max<size_t>(64, table_.size() * 2), 0);
    const size_t mask = table.size() - 1;
    for (const uint32_t index : table_) {
      if (index == 0) continue;
      size_t at = std::hash<std::string_view>()(nameOf(anchors_[index - 1])) & mask;
      while (table[at] != 0) at = (at + 1) & mask;
      table[at] = index;
    }
    table_ = std::move(table);
  }

  static constexpr size_t kBlock = 16u << 10;
  // In blocks rather than one growing buffer, so that no copy of them all is ever made.
  Blocks<Anchor> anchors_;  // one for each name
  Blocks<Collection> collections_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
  std::vector<uint32_t> table_;  // 0: empty; else an index into anchors_, plus one
};

// Builds one document's tree from its events, each collection made where it goes when it
// opens. What the document holds but the tree does not keep (a collection that is a key, the
// value of a skipped key, a later document's top) is built in nodes of the tree's arena that
// no table holds, so that an anchor in it still has its node for its aliases.
class DocumentBuilder {
 public:
  DocumentBuilder(bool first, Budget& budget, Tree& tree, std::pmr::memory_resource* memory)
      : first_(first), budget_(budget), tree_(tree), stack_(memory), keys_(memory) {
    stack_.reserve(8);
  }

  // A mapping's entry whose key and scalar value came in one step. The commonest, a key that is
  // a word without properties and a value that is no null and has no anchor, goes into the tree
  // at once, as the two events one by one would put it; anything else is those two events.
  // False (with error_ set) ends the read; `atKey` tells whose place the error is at.
  bool entry(Event& key, Event& value, bool& atKey) {
    atKey = true;
    Frame& f = stack_.back();
    if (f.kind != Kind::Table || f.haveKey || !f.keysInTree || !key.anchor.empty() ||
        !value.anchor.empty() || isNull(key) || !isWord(key) || isNull(value)) {
      if (!event(key)) return false;
      atKey = false;
      return event(value);
    }
    const std::string_view name = key.origin != nullptr
                                      ? std::string_view(key.origin, key.value.size())
                                      : std::string_view(key.value);
    const size_t units = 2 + key.value.size() / kTextUnit + value.value.size() / kTextUnit;
    parsedUnits_ += units;
    unitsHeld_ += units;
    if (tree_.find(*f.node, name) != nullptr) {
      return fail("duplicate key \"" + std::string(name) + "\"");
    }
    atKey = false;
    if (!budget_.spend()) return fail(Budget::exhausted().message);
    f.keyNamed = false;
    tree_.addLowerText(*f.node, name,
                       value.origin != nullptr ? std::string_view(value.origin, value.value.size())
                                               : std::string_view(value.value));
    return true;
  }

  // One event between the document's start and end; false (with error_ set) ends the read.
  bool event(Event& e) {
    switch (e.kind) {
      case EventKind::Scalar:
        return scalar(e);
      case EventKind::Alias:
        return alias(e.anchor);
      case EventKind::MappingStart:
        return open(Kind::Table, std::move(e.anchor));
      case EventKind::SequenceStart:
        return open(Kind::List, std::move(e.anchor));
      case EventKind::MappingEnd:
      case EventKind::SequenceEnd:
        return close();
      default:
        return true;
    }
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Node* node = nullptr;
    Kind kind = Kind::Table;
    bool isKey = false;  // this collection is a key of the mapping around it: skipped
    std::string anchor;
    size_t anchorOrder = 0;  // when the anchor was met, among all anchors
    size_t budgetAtStart = 0;
    size_t unitsAtStart = 0;
    // Mappings: the keys seen so far, and the key waiting for its value: a string as kept, or
    // the text of another scalar; neither when the key is skipped.
    size_t keysFrom = 0;             // where its keys begin in keys_, once the tree cannot tell
    std::unique_ptr<KeySet> keySet;  // its keys, once they are many too
    bool keysInTree = true;          // the tree tells its keys: each a text without capitals
    bool haveKey = false;
    bool keyNamed = false;  // the key has a name in the tree: keyOrigin, or else keyText
    bool keyFresh = false;  // and that name is known to be new in the tree
    const char* keyOrigin = nullptr;
    size_t keyLength = 0;
    std::string keyText;
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool expectingKey() const {
    return !stack_.empty() && stack_.back().kind == Kind::Table && !stack_.back().haveKey;
  }

  // The current mapping has a key that is no scalar: it is skipped with its value.
  bool skipKey() {
    Frame& f = stack_.back();
    f.haveKey = true;
    f.keyNamed = false;
    return true;
  }

  // Keeps `key` among the keys of mapping `f`, the innermost open one: false when it was there
  // already. While every key of the mapping is a text without capitals, as most are, the tree
  // itself tells a duplicate, since it holds each such key by that very name, and a key it
  // does not hold is new, so that nothing need give way to it: a mapping of plain keys costs
  // nothing beside its tree. Any other key (a capital, a number, a null), or a key that leaves
  // the tree (a null value), moves the keys to a list of their own: at the top of keys_, since
  // every mapping inside it is closed, and its keys dropped, before it takes another key, and
  // searched in turn; past a few, to a set, so that no mapping makes lookups slow.
  bool keepKey(Frame& f, Key&& key) {
    f.keyFresh = false;
    if (f.keysInTree) {
      if (key.type == Key::Type::Str && !hasCapitalLetter(key.value)) {
        return f.keyFresh = tree_.find(*f.node, key.value) == nullptr;
      }
      keysFromTree(f);
    }
    if (!f.keySet && keys_.size() - f.keysFrom < kListMax) {
      for (size_t i = f.keysFrom; i < keys_.size(); ++i) {
        if (keys_[i] == key) return false;
      }
      keys_.push_back(std::move(key));
      return true;
    }
    if (!f.keySet) keysToSet(f);
    return f.keySet->insert(key);
  }

  // Mapping `f`'s keys, which its tree held, go to a list of their own, or a set when many.
  void keysFromTree(Frame& f) {
    f.keysInTree = false;
    for (const Node& entry : tree_.children(*f.node)) {
      keys_.push_back(Key{Key::Type::Str, std::string(entry.key())});
    }
    if (keys_.size() - f.keysFrom >= kListMax) keysToSet(f);
  }

  // Mapping `f`'s list of keys goes to a set.
  void keysToSet(Frame& f) {
    f.keySet = std::make_unique<KeySet>();
    for (size_t i = f.keysFrom; i < keys_.size(); ++i) f.keySet->insert(keys_[i]);
    keys_.resize(f.keysFrom);
  }

  // A null value in mapping `f` removes its key from the tree, which then no longer knows it.
  void keyLeavesTree(Frame& f, std::string_view key) {
    if (!f.keysInTree) return;
    keysFromTree(f);
    Key gone{Key::Type::Str, std::string(key)};
    if (f.keySet) {
      f.keySet->insert(gone);
    } else {
      keys_.push_back(std::move(gone));
    }
  }

  // The name in the tree of the key waiting for its value in mapping `f`.
  static std::string_view keyName(const Frame& f) {
    return f.keyOrigin != nullptr ? std::string_view(f.keyOrigin, f.keyLength)
                                  : std::string_view(f.keyText);
  }

  // The current mapping has the scalar key `key`, written `text` (at `origin` in the file, when
  // it is unchanged there). A null key, however it is written, is named "" (as the empty text
  // is, a key of its own that the later one replaces).
  bool scalarKey(Key&& key, std::string_view text, const char* origin) {
    skipKey();
    Frame& f = stack_.back();
    const bool null = key.type == Key::Type::Null;
    if (!keepKey(f, std::move(key))) return fail("duplicate key \"" + std::string(text) + "\"");
    return nameKey(f, null, text, origin);
  }

  // A key that is a text without capitals, in a mapping whose tree tells its keys: the
  // commonest key, which needs no Key of its own.
  bool wordKey(std::string_view text, const char* origin) {
    skipKey();
    Frame& f = stack_.back();
    if (tree_.find(*f.node, text) != nullptr) {
      return fail("duplicate key \"" + std::string(text) + "\"");
    }
    f.keyFresh = true;
    return nameKey(f, false, text, origin);
  }

  // Mapping `f`'s key, new among its keys, is named `text` in the tree.
  static bool nameKey(Frame& f, bool null, std::string_view text, const char* origin) {
    f.keyNamed = true;
    if (null) {
      f.keyOrigin = "";
      f.keyLength = 0;
    } else if (origin != nullptr) {
      f.keyOrigin = origin;
      f.keyLength = text.size();
    } else {
      f.keyOrigin = nullptr;
      f.keyText.assign(text);
    }
    return true;
  }

  // Where the text of a scalar event stays for the document's life: in the file, or else in
  // the tree's arena.
  std::string_view lasting(const Event& e) {
    if (e.origin != nullptr) return {e.origin, e.value.size()};
    if (e.value.empty()) return {};
    Node& holder = tree_.makeDetached(Kind::Scalar);
    tree_.setText(holder, e.value);
    return holder.text();
  }

  bool scalar(Event& e) {
    const bool null = isNull(e);
    if (null) {
      e.value = {};
      e.origin = nullptr;
    }
    const size_t units = 1 + e.value.size() / kTextUnit;
    parsedUnits_ += units;
    unitsHeld_ += units;
    if (expectingKey()) {
      if (!null && e.anchor.empty() && stack_.back().keysInTree && isWord(e)) {
        return wordKey(e.value, e.origin);
      }
      Key key = keyOf(e, null, nans_);
      if (!e.anchor.empty()) {
        anchors_.defineScalar(e.anchor, ++anchorsMade_, lasting(e), key);
      }
      return scalarKey(std::move(key), e.value, e.origin);
    }
    // The tree points at the text where the file holds it unchanged, or copies it.
    const std::string_view text = e.origin != nullptr ? std::string_view(e.origin, e.value.size())
                                                      : std::string_view(e.value);
    Node* made = nullptr;
    if (!placeText(null, 1, text, made)) return false;
    if (!e.anchor.empty()) {
      // What it is as a key, should an alias make it one.
      const Key key = keyOf(e, null, nans_);
      anchors_.defineScalar(e.anchor, ++anchorsMade_, made != nullptr ? made->text() : lasting(e),
                            key);
    }
    return true;
  }

  // An alias names the latest node before it with that anchor; when that node is still open,
  // the alias lies inside it, a cycle.
  bool alias(const std::string& name) {
    ++parsedUnits_;
    const AnchorTable::Anchor* a = anchors_.find(name);
    const size_t completed = a == nullptr ? 0 : a->order;
    for (const Frame& f : stack_) {
      if (f.anchor == name && f.anchorOrder > completed) {
        return fail("alias refers to a node that contains it");
      }
    }
    if (a == nullptr) return fail("unknown alias \"" + name + "\"");
    const std::string_view text = anchors_.text(*a);
    const AnchorTable::Collection* held = anchors_.collection(*a);
    const bool collection = held != nullptr;
    if (expectingKey()) {
      if (collection) return skipKey();
      // The text lies in the file or the tree for the document's life: a name as lasting as
      // one from the file.
      return scalarKey(anchors_.key(*a), text, text.data() != nullptr ? text.data() : "");
    }
    const size_t units = collection ? held->units : 1 + text.size() / kTextUnit;
    copiedUnits_ += units;
    unitsHeld_ += units;
    if (copiedUnits_ > kAliasFloor && copiedUnits_ > kAliasRatio * parsedUnits_) {
      return fail("aliases copy more than " + std::to_string(kAliasRatio) +
                  " times what the document holds");
    }
    if (!collection) {
      Node* made = nullptr;
      return placeText(a->keyType == Key::Type::Null, 1, text, made);
    }
    return placeCopy(*held);
  }

  bool open(Kind kind, std::string&& anchor) {
    ++parsedUnits_;
    ++unitsHeld_;
    const bool isKey = expectingKey();
    Node* node = nullptr;
    if (stack_.empty()) {
      if (first_ && kind != Kind::Table) return fail("the top level must be a mapping");
      node = kind == Kind::Table ? &tree_.root() : &tree_.makeDetached(kind);
    } else if (!budget_.spend()) {
      return fail(Budget::exhausted().message);
    } else if (isKey) {
      node = &tree_.makeDetached(kind);
    } else {
      Frame& outer = stack_.back();
      if (outer.kind == Kind::List) {
        node =
            kind == Kind::Table ? &tree_.appendTable(*outer.node) : &tree_.appendList(*outer.node);
      } else {
        outer.haveKey = false;
        if (!outer.keyNamed) {
          node = &tree_.makeDetached(kind);
        } else {
          Node& table = *outer.node;
          const std::string_view key = keyName(outer);
          if (outer.keyFresh) {
            node = kind == Kind::Table ? &tree_.addTable(table, key) : &tree_.addList(table, key);
          } else {
            giveWay(table, key);
            node = kind == Kind::Table ? &tree_.putTable(table, key) : &tree_.putList(table, key);
          }
        }
      }
    }
    Frame& f = stack_.emplace_back();
    f.node = node;
    f.kind = kind;
    f.isKey = isKey;
    f.keysFrom = keys_.size();
    f.anchor = std::move(anchor);
    if (!f.anchor.empty()) f.anchorOrder = ++anchorsMade_;
    f.budgetAtStart = budget_.left();
    f.unitsAtStart = unitsHeld_;
    return true;
  }

  bool close() {
    Frame& f = stack_.back();
    if (!f.anchor.empty()) {
      // Its aliases pay for their copies like the values it holds.
      const size_t cost = f.budgetAtStart - budget_.left() + 1;
      if (!budget_.spend(cost)) return fail(Budget::exhausted().message);
      anchors_.defineCollection(f.anchor, f.anchorOrder, *f.node, f.kind, cost,
                                unitsHeld_ - f.unitsAtStart + 1);
    }
    if (f.kind == Kind::Table) keys_.resize(f.keysFrom);
    const bool isKey = f.isKey;
    stack_.pop_back();
    if (isKey) return skipKey();
    return true;
  }

  // Before a key's value takes the place of what the table holds under it: a list is not
  // emptied in place, since an alias may still copy it; it is removed, and keeps its items.
  void giveWay(Node& table, std::string_view key) {
    const Node* old = tree_.find(table, key);
    if (old != nullptr && old->isList()) tree_.remove(table, key);
  }

  // Puts the scalar `text` into the open collection, paying `cost` values; `made` is its node,
  // or nullptr when the value goes nowhere (a null in a mapping, which removes its key, so that
  // it falls back to the default as if unnamed; the value of a skipped key; the top level). A
  // null list item is an empty text.
  bool placeText(bool null, size_t cost, std::string_view text, Node*& made) {
    made = nullptr;
    if (stack_.empty()) {
      // A document that is only a null is an empty one.
      if (first_ && !null) return fail("the top level must be a mapping");
      return true;
    }
    if (cost > 0 && !budget_.spend(cost)) return fail(Budget::exhausted().message);
    Frame& f = stack_.back();
    if (f.kind == Kind::List) {
      made = &tree_.appendText(*f.node, text);
      return true;
    }
    f.haveKey = false;
    if (!f.keyNamed) return true;
    const std::string_view key = keyName(f);
    if (null) {
      keyLeavesTree(f, key);
      tree_.remove(*f.node, key);
      return true;
    }
    if (f.keyFresh) {
      made = &tree_.addText(*f.node, key, text);
      return true;
    }
    giveWay(*f.node, key);
    made = &tree_.putText(*f.node, key, text);
    return true;
  }

  // Puts a copy of the anchored collection `a` into the open collection, paid for as the
  // values it holds.
  bool placeCopy(const AnchorTable::Collection& a) {
    if (stack_.empty()) {
      if (first_) return fail("the top level must be a mapping");
      return true;
    }
    if (!budget_.spend(a.cost)) return fail(Budget::exhausted().message);
    Frame& f = stack_.back();
    if (f.kind == Kind::List) {
      tree_.appendCopy(*f.node, *a.node, a.kind);
      return true;
    }
    f.haveKey = false;
    if (!f.keyNamed) return true;
    const std::string_view key = keyName(f);
    if (!f.keyFresh) giveWay(*f.node, key);
    tree_.putCopy(*f.node, key, *a.node, a.kind);
    return true;
  }

  /// Keys kept in turn, at most this many a mapping (see keepKey).
  static constexpr size_t kListMax = 16;

  const bool first_;
  Budget& budget_;  // the file's: every document is paid from it
  Tree& tree_;
  // The open collections and the keys of the open mappings, in the pool the builder is given.
  std::pmr::vector<Frame> stack_;
  std::pmr::vector<Key> keys_;
  AnchorTable anchors_;
  std::string error_;
  size_t anchorsMade_ = 0;
  size_t nans_ = 0;         // NaN keys so far, each one unlike any other
  size_t parsedUnits_ = 0;  // the size of the nodes the document itself holds
  size_t copiedUnits_ = 0;  // the size of the copies its aliases made
  size_t unitsHeld_ = 0;    // both
};

// A later document's builder, with bytes of its own that go with it at the document's end, so
// that a stream of many documents holds no more than one of them at a time.
struct LaterDocument {
  LaterDocument(Budget& budget, Tree& tree) : builder(false, budget, tree, &memory) {}
  alignas(std::max_align_t) std::byte local[2048];
  std::pmr::monotonic_buffer_resource memory{local, sizeof local};
  DocumentBuilder builder;
};

}  // namespace

ReadResult readYaml(std::string_view text, std::shared_ptr<const std::string> owner) {
  yaml::Parser parser(text);
  Event e;
  Event value;  // a mapping's scalar value, when it comes in the step of its key
  Tree tree(text, owner);
  int documents = 0;
  // The value limit is the file's, whichever documents the values are in.
  Budget budget;
  // The first document builds the tree; a later one is built in a tree of its own, by a
  // builder of its own, both dropped at its end.
  DocumentBuilder first(true, budget, tree, parser.memory());
  std::optional<Tree> scratch;
  std::unique_ptr<LaterDocument> later;
  DocumentBuilder* builder = nullptr;  // the open document's
  while (true) {
    bool paired = false;
    if (!parser.step(e, value, paired)) return parser.error();
    if (e.kind == EventKind::StreamEnd) break;
    if (e.kind == EventKind::DocumentStart) {
      if (++documents > kMaxDocuments) {
        return base::Error{"more than " + std::to_string(kMaxDocuments) + " documents"};
      }
      if (documents == 1) {
        builder = &first;
      } else {
        scratch.emplace(text, owner);
        later = std::make_unique<LaterDocument>(budget, *scratch);
        builder = &later->builder;
      }
      continue;
    }
    if (e.kind == EventKind::DocumentEnd) {
      builder = nullptr;
      later.reset();
      scratch.reset();
      continue;
    }
    if (builder == nullptr) continue;
    if (!paired) {
      if (!builder->event(e)) return lineError(e.line, e.column, builder->error());
      continue;
    }
    if (bool atKey = true; !builder->entry(e, value, atKey)) {
      const Event& at = atKey ? e : value;
      return lineError(at.line, at.column, builder->error());
    }
  }
  return tree;
}

}  // namespace settings

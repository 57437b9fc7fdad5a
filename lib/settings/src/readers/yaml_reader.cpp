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
//   document itself does; an anchored collection is copied from where it lies in the tree, so
//   that nesting anchors costs nothing until an alias is met.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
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

// The key a scalar event stands for (`null` when isNull says so). `nans` numbers the NaNs,
// each a key of its own.
Key keyOf(const Event& e, bool null, size_t& nans) {
  if (null) return Key{Key::Type::Null, {}};
  const std::string& v = e.value;
  std::string_view tag = e.tag;
  const bool plain = e.style == yaml::ScalarStyle::Plain;
  if (tag.substr(0, kCoreTag.size()) == kCoreTag) {
    tag.remove_prefix(kCoreTag.size());
    if (tag == "str") return Key{Key::Type::Str, v};
    if (tag != "null" && tag != "bool" && tag != "int" && tag != "float") {
      return Key{Key::Type::Other, e.tag + ' ' + v};
    }
  } else if (!tag.empty()) {
    if (tag == "!") return Key{Key::Type::Str, v};
    return Key{Key::Type::Other, e.tag + ' ' + v};
  } else if (!plain) {
    return Key{Key::Type::Str, v};
  }
  // Plain and untagged, or tagged with a core type: resolved as the core schema says. Most
  // keys are words, which begin as no boolean or number does.
  if (std::string_view("tTfF+-.0123456789").find(v[0]) == std::string_view::npos) {
    return Key{Key::Type::Str, v};
  }
  if (v == "true" || v == "True" || v == "TRUE") return Key{Key::Type::Bool, "true"};
  if (v == "false" || v == "False" || v == "FALSE") return Key{Key::Type::Bool, "false"};
  if (auto n = canonicalInt(v)) return Key{Key::Type::Int, std::move(*n)};
  if (auto f = canonicalFloat(v, nans)) return Key{Key::Type::Float, std::move(*f)};
  return Key{Key::Type::Str, v};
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

// An anchored collection is not copied when it completes: its aliases copy it from where it
// lies in the tree. Only what the tree does not keep (a key, the value of a skipped key) or
// gives up (a value replaced by a later key of the same name) is held here.
struct Held {
  const Value* node = nullptr;   // where it lies, once that place no longer moves
  std::unique_ptr<Value> owned;  // the node itself, when the tree does not keep it
  size_t frame = 0;              // until then: item `item` of the list of stack_[frame]
  size_t item = 0;
  size_t cost = 1;   // values, for the budget
  size_t units = 1;  // size, for the bound on copies
};

// A document's anchors by name, the latest of each name: an anchored scalar keeps its text and
// what it is as a key, a collection its Held. Names and texts lie in one buffer, and the names
// are found through an open-addressing table, so that a file of many anchors costs little more
// than their bytes.
class AnchorTable {
 public:
  struct Anchor {
    uint32_t name = 0;  // offsets and lengths in bytes_
    uint32_t nameLength = 0;
    uint32_t text = 0;
    uint32_t textLength = 0;
    uint32_t keyValue = 0;  // a scalar key's canonical form, when it is no text
    uint32_t keyValueLength = 0;
    size_t order = 0;  // when the anchor was met, among all anchors
    Key::Type keyType = Key::Type::Str;
    std::shared_ptr<Held> held;  // a collection
  };

  void defineScalar(std::string_view name, size_t order, std::string_view text, const Key& key) {
    Anchor& a = define(name, order);
    a.text = store(text);
    a.textLength = static_cast<uint32_t>(text.size());
    a.keyType = key.type;
    if (key.type != Key::Type::Str) {
      a.keyValue = store(key.value);
      a.keyValueLength = static_cast<uint32_t>(key.value.size());
    }
  }
  void defineCollection(std::string_view name, size_t order, std::shared_ptr<Held> held) {
    define(name, order).held = std::move(held);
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
  std::string_view text(const Anchor& a) const { return view(a.text, a.textLength); }
  Key key(const Anchor& a) const {
    return Key{
        a.keyType,
        std::string(a.keyType == Key::Type::Str ? text(a) : view(a.keyValue, a.keyValueLength))};
  }

 private:
  std::string_view view(uint32_t at, uint32_t length) const {
    return std::string_view(bytes_).substr(at, length);
  }
  std::string_view nameOf(const Anchor& a) const { return view(a.name, a.nameLength); }
  uint32_t store(std::string_view bytes) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.append(bytes);
    return at;
  }
  // A new anchor of `name`, which from now on is the one the name finds.
  Anchor& define(std::string_view name, size_t order) {
    if ((anchors_.size() + 1) * 2 > table_.size()) grow();
    const size_t mask = table_.size() - 1;
    size_t at = std::hash<std::string_view>()(name) & mask;
    while (table_[at] != 0 && nameOf(anchors_[table_[at] - 1]) != name) at = (at + 1) & mask;
    Anchor& a = anchors_.emplace_back();
    a.name = store(name);
    a.nameLength = static_cast<uint32_t>(name.size());
    a.order = order;
    table_[at] = static_cast<uint32_t>(anchors_.size());
    return a;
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

  std::string bytes_;
  std::vector<Anchor> anchors_;  // every one defined, a name's latest last
  std::vector<uint32_t> table_;  // 0: empty; else an index into anchors_, plus one
};

// Anchors point into the tree: it must move its nodes, not copy them, as lists grow.
static_assert(std::is_nothrow_move_constructible_v<Value>);

// Builds one document's tree from its events.
class DocumentBuilder {
 public:
  DocumentBuilder(bool first, Budget& budget) : first_(first), budget_(budget) {
    stack_.reserve(8);
    keys_.reserve(kListMax);
  }

  // One event between the document's start and end; false (with error_ set) ends the read.
  bool event(Event& e) {
    switch (e.kind) {
      case EventKind::Scalar:
        return scalar(e);
      case EventKind::Alias:
        return alias(e.anchor);
      case EventKind::MappingStart:
        return open(Value::Kind::Table, std::move(e.anchor));
      case EventKind::SequenceStart:
        return open(Value::Kind::List, std::move(e.anchor));
      case EventKind::MappingEnd:
      case EventKind::SequenceEnd:
        return close();
      default:
        return true;
    }
  }

  Value& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Value node;
    bool isKey = false;  // this collection is a key of the mapping around it: skipped
    std::string anchor;
    size_t anchorOrder = 0;  // when the anchor was met, among all anchors
    size_t budgetAtStart = 0;
    size_t unitsAtStart = 0;
    // Mappings: the keys seen so far, and the key waiting for its value: a string as kept, or
    // the text of another scalar; neither when the key is skipped.
    size_t keysFrom = 0;             // where its keys begin in keys_, while they are few
    std::unique_ptr<KeySet> keySet;  // its keys, once they are many
    bool haveKey = false;
    bool keyIsKept = false;  // a string: the last of keys_, or `keyText` when in keySet
    bool keyInSet = false;
    std::string keyText;  // the text of a key that is no string (1, true)
    bool keyIsText = false;
    // Anchored collections among the items of a list while it is open, where they move as it
    // grows.
    std::vector<std::shared_ptr<Held>> heldItems;
  };

  // An anchored collection is not copied when it completes: its aliases copy it from where it
  // lies in the tree. Only what the tree does not keep (a key, the value of a skipped key) or
  // gives up (a value replaced by a later key of the same name) is held here.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool expectingKey() const {
    return !stack_.empty() && stack_.back().node.kind == Value::Kind::Table &&
           !stack_.back().haveKey;
  }

  // The current mapping has a key that is no scalar: it is skipped with its value.
  bool skipKey() {
    Frame& f = stack_.back();
    f.haveKey = true;
    f.keyIsKept = false;
    f.keyIsText = false;
    return true;
  }

  // Keeps `key` among the keys of mapping `f`, the innermost open one: false when it was there
  // already. A mapping's keys lie at the top of keys_ while it is open, since every mapping
  // inside it is closed, and its keys dropped, before it takes another key; there they are
  // searched in turn (most mappings of a settings file have a few keys), until the mapping
  // grows and they move to a tree of its own, so that no mapping makes lookups slow.
  bool keepKey(Frame& f, Key&& key) {
    f.keyInSet = false;
    if (!f.keySet && keys_.size() - f.keysFrom < kListMax) {
      for (size_t i = f.keysFrom; i < keys_.size(); ++i) {
        if (keys_[i] == key) return false;
      }
      keys_.push_back(std::move(key));
      return true;
    }
    if (!f.keySet) {
      f.keySet = std::make_unique<KeySet>();
      for (size_t i = f.keysFrom; i < keys_.size(); ++i) f.keySet->insert(keys_[i]);
      keys_.resize(f.keysFrom);
    }
    const bool added = f.keySet->insert(key);
    f.keyText = std::move(key.value);
    f.keyInSet = true;
    return added;
  }

  // The text of the string key waiting for its value in mapping `f`.
  const std::string& keptKey(const Frame& f) const {
    return f.keyInSet ? f.keyText : keys_.back().value;
  }

  // The current mapping has the scalar key `key`, written `text`. A null key, however it is
  // written, is named "" (as the empty text is, a key of its own that the later one replaces).
  bool scalarKey(Key&& key, const std::string& text) {
    skipKey();
    Frame& f = stack_.back();
    const Key::Type type = key.type;
    if (!keepKey(f, std::move(key))) return fail("duplicate key \"" + text + "\"");
    if (type == Key::Type::Str) {
      f.keyIsKept = true;
    } else {
      f.keyText = type == Key::Type::Null ? std::string() : text;
      f.keyIsText = true;
    }
    return true;
  }

  bool scalar(Event& e) {
    const bool null = isNull(e);
    if (null) e.value.clear();
    const size_t units = 1 + e.value.size() / kTextUnit;
    parsedUnits_ += units;
    unitsHeld_ += units;
    const bool asKey = expectingKey();
    if (asKey || !e.anchor.empty()) {
      // Keys, and scalars an alias may make keys: what they are as keys.
      Key key = keyOf(e, null, nans_);
      if (!e.anchor.empty()) {
        anchors_.defineScalar(e.anchor, ++anchorsMade_, e.value, key);
      }
      if (asKey) return scalarKey(std::move(key), e.value);
    }
    Value* slot = nullptr;
    if (!slotFor(null, 1, slot)) return false;
    if (slot != nullptr) {
      slot->kind = Value::Kind::Scalar;
      slot->scalar = std::move(e.value);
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
    const bool null = !a->held && a->keyType == Key::Type::Null;
    if (expectingKey()) {
      if (a->held) return skipKey();
      return scalarKey(anchors_.key(*a), std::string(text));
    }
    const size_t units = a->held ? a->held->units : 1 + text.size() / kTextUnit;
    copiedUnits_ += units;
    unitsHeld_ += units;
    if (copiedUnits_ > kAliasFloor && copiedUnits_ > kAliasRatio * parsedUnits_) {
      return fail("aliases copy more than " + std::to_string(kAliasRatio) +
                  " times what the document holds");
    }
    if (!a->held) return place(Value::text(std::string(text)), null, 1);
    return place(Value(*heldNode(*a->held)), false, a->held->cost);
  }

  const Value* heldNode(const Held& h) const {
    return h.node != nullptr ? h.node : &stack_[h.frame].node.list[h.item];
  }

  // A node the tree gives up (dropped, or replaced by a later key of the same name): the
  // anchored collections in it are moved out, to be held for their aliases.
  void rescue(Value& node) {
    if (placed_.empty()) return;
    if (const auto it = placed_.find(&node); it != placed_.end()) {
      Held& h = *it->second;
      placed_.erase(it);
      h.owned = std::make_unique<Value>(std::move(node));
      h.node = h.owned.get();
      return;  // what it holds moved with it, and stays where it was
    }
    for (Value& item : node.list) rescue(item);
    for (auto& [key, value] : node.table) rescue(value);
  }
  // The same for a list frame that is dropped: the items still pending move out.
  void rescueItems(Frame& f) {
    for (const std::shared_ptr<Held>& h : f.heldItems) {
      if (h->node != nullptr) continue;
      h->owned = std::make_unique<Value>(std::move(f.node.list[h->item]));
      h->node = h->owned.get();
    }
    f.heldItems.clear();
    rescue(f.node);
  }
  // A list frame whose node now lies at `at` for good: its pending items are fixed there.
  void settleItems(Frame& f, Value& at) {
    for (const std::shared_ptr<Held>& h : f.heldItems) {
      if (h->node != nullptr) continue;
      h->node = &at.list[h->item];
      placed_.emplace(&at.list[h->item], h.get());
    }
    f.heldItems.clear();
  }

  bool open(Value::Kind kind, std::string&& anchor) {
    ++parsedUnits_;
    ++unitsHeld_;
    const bool isKey = expectingKey();
    if (stack_.empty()) {
      if (first_ && kind != Value::Kind::Table) {
        return fail("the top level must be a mapping");
      }
    } else if (!budget_.spend()) {
      return fail(Budget::exhausted().message);
    }
    Frame& f = stack_.emplace_back();
    f.node.kind = kind;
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
    std::shared_ptr<Held> held;
    if (!f.anchor.empty()) {
      // Kept for its aliases, which pay for their copies like the values it holds.
      held = std::make_shared<Held>();
      held->cost = f.budgetAtStart - budget_.left() + 1;
      if (!budget_.spend(held->cost)) return fail(Budget::exhausted().message);
      held->units = unitsHeld_ - f.unitsAtStart + 1;
      anchors_.defineCollection(f.anchor, f.anchorOrder, held);
    }
    if (f.node.kind == Value::Kind::Table) keys_.resize(f.keysFrom);
    // Its place: the document's root, one in the collection around it (which no pop moves),
    // or none (a key, the value of a skipped key).
    Value* slot = nullptr;
    bool isKey = f.isKey;
    if (stack_.size() == 1) {
      slot = &root_;
    } else if (!isKey && !slotFor(stack_[stack_.size() - 2], false, 0, slot)) {
      return false;
    }
    if (slot == nullptr) {
      if (held) {
        held->owned = std::make_unique<Value>(std::move(f.node));
        held->node = held->owned.get();
        settleItems(f, *held->owned);
      } else {
        rescueItems(f);
      }
    } else {
      if (slot != &root_) rescue(*slot);  // a later key of the same name replaces its value
      *slot = std::move(f.node);
      settleItems(f, *slot);
      if (held) {
        Frame* list = stack_.size() >= 2 ? &stack_[stack_.size() - 2] : nullptr;
        if (list != nullptr && list->node.kind == Value::Kind::List) {
          held->frame = stack_.size() - 2;
          held->item = list->node.list.size() - 1;
          list->heldItems.push_back(held);
        } else {
          held->node = slot;
          placed_.emplace(slot, held.get());
        }
      }
    }
    stack_.pop_back();
    if (isKey) return skipKey();
    return true;
  }

  // Puts a finished value into the open collection; `cost` values are paid (a collection paid
  // for itself when it opened). A null value removes its key, so that the key falls back to the
  // default as if unnamed; a null list item is an empty text.
  bool place(Value value, bool null, size_t cost) {
    Value* slot = nullptr;
    if (!slotFor(null, cost, slot)) return false;
    if (slot != nullptr) *slot = std::move(value);
    return true;
  }

  // The empty place in the open collection where the next value goes, paying `cost` values; or
  // nullptr when the value goes nowhere (a null in a mapping, the value of a skipped key, the
  // top level).
  bool slotFor(bool null, size_t cost, Value*& slot) {
    slot = nullptr;
    if (stack_.empty()) {
      // A document that is only a null is an empty one.
      if (first_ && !null) return fail("the top level must be a mapping");
      return true;
    }
    return slotFor(stack_.back(), null, cost, slot);
  }
  // The same in the open collection `f`.
  bool slotFor(Frame& f, bool null, size_t cost, Value*& slot) {
    if (cost > 0 && !budget_.spend(cost)) return fail(Budget::exhausted().message);
    if (f.node.kind == Value::Kind::List) {
      slot = &f.node.list.emplace_back();
      slot->kind = Value::Kind::Scalar;
      return true;
    }
    f.haveKey = false;
    if (!f.keyIsKept && !f.keyIsText) return true;
    // Lowered here, so that of two keys that differ only in case the later one wins.
    std::string key = lowerAscii(f.keyIsKept ? keptKey(f) : f.keyText);
    if (null) {
      if (const auto at = f.node.table.find(key); at != f.node.table.end()) {
        rescue(at->second);
        f.node.table.erase(at);
      }
      return true;
    }
    const auto [at, added] = f.node.table.try_emplace(std::move(key));
    if (!added) {
      rescue(at->second);
      at->second = Value();
    }
    slot = &at->second;
    return true;
  }

  /// Keys kept in turn, at most this many a mapping (see keepKey).
  static constexpr size_t kListMax = 16;

  const bool first_;
  Budget& budget_;  // the file's: every document is paid from it
  std::vector<Frame> stack_;
  std::vector<Key> keys_;
  AnchorTable anchors_;
  // The anchored collections that lie in the tree where they stay, by that place.
  std::unordered_map<const Value*, Held*> placed_;
  Value root_;
  std::string error_;
  size_t anchorsMade_ = 0;
  size_t nans_ = 0;         // NaN keys so far, each one unlike any other
  size_t parsedUnits_ = 0;  // the size of the nodes the document itself holds
  size_t copiedUnits_ = 0;  // the size of the copies its aliases made
  size_t unitsHeld_ = 0;    // both
};

}  // namespace

static base::Result<Value> readYamlValue(std::string_view text) {
  yaml::Parser parser(text);
  Event e;
  Value root = Value::makeTable();
  int documents = 0;
  // The value limit is the file's, whichever documents the values are in.
  Budget budget;
  std::optional<DocumentBuilder> builder;
  while (true) {
    if (auto ok = parser.next(e); !ok) return ok.error();
    if (e.kind == EventKind::StreamEnd) break;
    if (e.kind == EventKind::DocumentStart) {
      if (++documents > kMaxDocuments) {
        return base::Error{"more than " + std::to_string(kMaxDocuments) + " documents"};
      }
      builder.emplace(documents == 1, budget);
      continue;
    }
    if (e.kind == EventKind::DocumentEnd) {
      if (documents == 1) root = std::move(builder->root());
      builder.reset();
      continue;
    }
    if (builder && !builder->event(e)) {
      return lineError(e.line, e.column, builder->error());
    }
  }
  return root;
}

// Built as a plain tree first, then copied into the file's tree.
ReadResult readYaml(std::string_view text, std::shared_ptr<const std::string>) {
  return toTree(readYamlValue(text));
}

}  // namespace settings

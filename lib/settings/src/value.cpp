#include "settings/value.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace settings {

base::Error Budget::exhausted() {
  return base::Error{"more than " + std::to_string(kMaxNodes) + " values"};
}

}  // namespace settings

namespace settings {
namespace {

// Node blocks grow by doubling from kFirstBlock, so a small file costs one small block and a
// large one a few large blocks, none of them ever moved.
constexpr uint32_t kFirstBlockBits = 5;
constexpr uint32_t kFirstBlock = 1u << kFirstBlockBits;
constexpr size_t kFirstTextBlock = 512;
constexpr size_t kLargestTextBlock = 1u << 20;
constexpr size_t kFirstSlots = 16;
// A table of at most this many entries is searched in turn; a larger one goes into the index.
// Most tables of a settings file are that small, and a scan of a few keys beats a hash.
constexpr uint8_t kScanMax = 8;

uint32_t blockOf(uint32_t i) {
  return static_cast<uint32_t>(std::bit_width((i >> kFirstBlockBits) + 1)) - 1;
}

}  // namespace

struct Tree::TextBlock {
  TextBlock* previous;
  char* text() { return reinterpret_cast<char*>(this + 1); }
};

struct Tree::Arena {
  // Left as it is: a node or text is written before it is read.
  Arena() {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (size_t k = 1; k < kNodeBlocks && nodeBlocks_[k] != nullptr; ++k) delete[] nodeBlocks_[k];
    while (textBlocks_ != nullptr) {
      TextBlock* previous = textBlocks_->previous;
      ::operator delete(textBlocks_);
      textBlocks_ = previous;
    }
  }

  // Block k holds kFirstBlock << k nodes, so 27 blocks reach every index a uint32_t gives;
  // the first is in place.
  static constexpr size_t kNodeBlocks = 27;
  Node firstNodes_[kFirstBlock];
  Node* nodeBlocks_[kNodeBlocks] = {firstNodes_};
  uint32_t count_ = 0;
  char firstText_[kFirstTextBlock];
  TextBlock* textBlocks_ = nullptr;  // the blocks after the first, the newest in front
  size_t textBlockCount_ = 1;
  char* textCursor_ = firstText_;
  size_t textLeft_ = kFirstTextBlock;
  std::vector<Slot> slots_;  // the entries of every table that grew past a few
  size_t used_ = 0;
  std::string_view source_;
  std::shared_ptr<const std::string> owner_;              // the bytes of source_
  std::vector<std::shared_ptr<const std::string>> kept_;  // any more that keep() was given
};

Tree::Tree() : Tree(std::string_view(), nullptr) {}

Tree::Tree(std::string_view source, std::shared_ptr<const std::string> owner)
    : a_(std::make_unique<Arena>()) {
  if (owner != nullptr && source.data() >= owner->data() &&
      source.data() + source.size() <= owner->data() + owner->size()) {
    a_->source_ = source;
    a_->owner_ = std::move(owner);
  }
  make(Kind::Table);
}

size_t Tree::nodeCount() const { return a_->count_; }

Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;
Tree::~Tree() = default;

Node& Tree::node(uint32_t i) { return const_cast<Node&>(std::as_const(*this).node(i)); }

const Node& Tree::node(uint32_t i) const {
  // A settings file's nodes are all in the first block, so it is reached with no more ado.
  if (i < kFirstBlock) return a_->firstNodes_[i];
  // Block k holds kFirstBlock << k nodes and starts at kFirstBlock * (2^k - 1).
  const uint32_t block = blockOf(i);
  return a_->nodeBlocks_[block][i - kFirstBlock * ((1u << block) - 1)];
}

uint32_t Tree::liveFrom(uint32_t i) const {
  while (i != kNone && node(i).kind_ == Kind::Removed) i = node(i).next_;
  return i;
}

uint32_t Tree::make(Kind kind) {
  const uint32_t i = a_->count_;
  const uint32_t block = blockOf(i);
  if (a_->nodeBlocks_[block] == nullptr) {
    a_->nodeBlocks_[block] = new Node[size_t{kFirstBlock} << block];
  }
  ++a_->count_;
  Node& n = node(i);
  n.key_ = nullptr;
  n.keySize_ = 0;
  n.next_ = kNone;
  n.parent_ = kNone;
  n.size_ = 0;
  n.self_ = i;
  n.kind_ = kind;
  n.indexed_ = false;
  n.linked_ = 0;
  if (kind == Kind::Scalar) {
    n.data_ = nullptr;
  } else {
    n.first_ = kNone;
    n.last_ = kNone;
  }
  return i;
}

void Tree::link(Node& parent, uint32_t child) {
  Node& c = node(child);
  c.parent_ = parent.self_;
  c.next_ = kNone;
  if (parent.last_ == kNone) {
    parent.first_ = child;
  } else {
    node(parent.last_).next_ = child;
  }
  parent.last_ = child;
  ++parent.size_;
}

bool Tree::borrowable(std::string_view text) const {
  return !a_->source_.empty() && text.data() >= a_->source_.data() &&
         text.data() + text.size() <= a_->source_.data() + a_->source_.size();
}

char* Tree::newTextBlock(size_t size) {
  auto* block = static_cast<TextBlock*>(::operator new(sizeof(TextBlock) + size));
  block->previous = a_->textBlocks_;
  a_->textBlocks_ = block;
  ++a_->textBlockCount_;
  return block->text();
}

const char* Tree::copyText(std::string_view text) {
  if (text.empty()) return "";
  if (text.size() > a_->textLeft_) {
    // A text larger than half a block gets a block of its own, so the current block's room is
    // not thrown away for it.
    const size_t next =
        std::min(kLargestTextBlock, kFirstTextBlock << std::min<size_t>(a_->textBlockCount_, 11));
    if (text.size() > next / 2) {
      char* own = newTextBlock(text.size());
      std::memcpy(own, text.data(), text.size());
      return own;
    }
    a_->textCursor_ = newTextBlock(next);
    a_->textLeft_ = next;
  }
  char* at = a_->textCursor_;
  std::memcpy(at, text.data(), text.size());
  a_->textCursor_ += text.size();
  a_->textLeft_ -= text.size();
  return at;
}

const char* Tree::keyText(std::string_view key, uint32_t& size) {
  size = static_cast<uint32_t>(key.size());
  if (!hasCapital(key)) return borrowable(key) ? key.data() : copyText(key);
  const char* copy = copyText(key);
  char* lowered = const_cast<char*>(copy);
  for (size_t i = 0; i < key.size(); ++i) {
    if (lowered[i] >= 'A' && lowered[i] <= 'Z') lowered[i] = static_cast<char>(lowered[i] + 32);
  }
  return copy;
}

uint32_t Tree::hashOf(uint32_t parent, std::string_view key) const {
  // Eight bytes at a time, each capital lowered in the word (a byte from 'A' to 'Z' gains
  // 0x20), mixed by multiplication; seeded with the table's index.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  const auto lowered = [](uint64_t w) {
    const uint64_t heptets = w & kLow;
    const uint64_t fromA = heptets + 0x3F3F3F3F3F3F3F3Full;  // high bit from 'A' (0x41) on
    const uint64_t pastZ = heptets + 0x2525252525252525ull;  // high bit from '[' (0x5B) on
    return w | (((fromA & ~pastZ & ~w) & kHigh) >> 2);
  };
  uint64_t h = (uint64_t{parent} + 1) * 0x9E3779B97F4A7C15ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ lowered(w)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (i < key.size()) {
    uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = (h ^ lowered(w)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<uint32_t>(h >> 32);
}

namespace {

bool sameLowered(std::string_view stored, std::string_view key) {
  if (stored.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] + 32) : key[i];
    if (stored[i] != c) return false;
  }
  return true;
}

}  // namespace

const Tree::Slot* Tree::probe(uint32_t parent, std::string_view key, uint32_t hash) const {
  const size_t mask = a_->slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = a_->slots_[i];
    if (slot.node == 0) return &slot;
    // The hash is compared first, so that only a likely match reads its node.
    if (slot.hash != hash) continue;
    const Node& n = node(slot.node - 1);
    if (n.parent_ == parent && sameLowered(n.key(), key)) return &slot;
  }
}

const Tree::Slot* Tree::slotFor(uint32_t parent, std::string_view key) const {
  if (a_->slots_.empty()) return nullptr;
  return probe(parent, key, hashOf(parent, key));
}

Tree::Slot* Tree::slotFor(uint32_t parent, std::string_view key) {
  if (a_->slots_.empty() || (a_->used_ + 1) * 2 > a_->slots_.size()) grow();
  const uint32_t hash = hashOf(parent, key);
  Slot* slot = const_cast<Slot*>(probe(parent, key, hash));
  if (slot->node == 0) slot->hash = hash;
  return slot;
}

void Tree::grow() {
  std::vector<Slot> old = std::move(a_->slots_);
  a_->slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{0, 0});
  const size_t mask = a_->slots_.size() - 1;
  for (const Slot& held : old) {
    if (held.node == 0) continue;
    size_t i = held.hash & mask;
    while (a_->slots_[i].node != 0) i = (i + 1) & mask;
    a_->slots_[i] = held;
  }
}

// The newest entry `key` of `table`, a removed one included; nullptr when there is none.
const Node* Tree::latest(const Node& table, std::string_view key) const {
  if (table.indexed_) {
    const Slot* slot = slotFor(table.self_, key);
    return slot == nullptr || slot->node == 0 ? nullptr : &node(slot->node - 1);
  }
  // An entry that gave way stays in the list before the one that took its place: the last
  // match is the one that counts.
  const Node* found = nullptr;
  for (uint32_t i = table.first_; i != kNone; i = node(i).next_) {
    const Node& n = node(i);
    if (sameLowered(n.key(), key)) found = &n;
  }
  return found;
}

// Links the new `entry` into `table` and makes it the one its key finds.
void Tree::record(Node& table, Node& entry) {
  link(table, entry.self_);
  if (table.indexed_) {
    Slot* slot = slotFor(table.self_, entry.key());
    if (slot->node == 0) ++a_->used_;
    slot->node = entry.self_ + 1;
    return;
  }
  if (++table.linked_ <= kScanMax) return;
  // Grown past a scan: every entry goes into the index, a later one over an earlier one of
  // the same key.
  table.indexed_ = true;
  for (uint32_t i = table.first_; i != kNone; i = node(i).next_) {
    Slot* slot = slotFor(table.self_, node(i).key());
    if (slot->node == 0) ++a_->used_;
    slot->node = i + 1;
  }
}

Node& Tree::put(Node& table, std::string_view key, Kind kind) {
  if (const Node* found = latest(table, key); found != nullptr) {
    Node& old = node(found->self_);
    // Only a table's entries are found through it: a node that was never a table can take
    // the new value in place, keeping its key and its place.
    if (old.kind_ != Kind::Table && old.kind_ != Kind::Removed) {
      if (kind == Kind::Scalar) {
        old.data_ = nullptr;
      } else {
        old.first_ = kNone;
        old.last_ = kNone;
      }
      old.size_ = 0;
      old.kind_ = kind;
      return old;
    }
    // A table (or a removed entry that may have been one) is left behind, marked removed, so
    // that its own entries can never be found again; a new node takes its key.
    if (old.kind_ != Kind::Removed) --table.size_;
    old.kind_ = Kind::Removed;
    Node& n = node(make(kind));
    n.key_ = old.key_;
    n.keySize_ = old.keySize_;
    record(table, n);
    return n;
  }
  return add(table, key, kind);
}

Node& Tree::add(Node& table, std::string_view key, Kind kind) {
  Node& n = node(make(kind));
  n.key_ = keyText(key, n.keySize_);
  record(table, n);
  return n;
}

Node& Tree::addText(Node& table, std::string_view key, std::string_view text) {
  Node& n = add(table, key, Kind::Scalar);
  setText(n, text);
  return n;
}

Node& Tree::addLowerText(Node& table, std::string_view key, std::string_view text) {
  Node& n = node(make(Kind::Scalar));
  n.key_ = borrowable(key) ? key.data() : copyText(key);
  n.keySize_ = static_cast<uint32_t>(key.size());
  record(table, n);
  setText(n, text);
  return n;
}

Node& Tree::table(Node& table, std::string_view key) {
  if (Node* found = find(table, key); found != nullptr && found->kind_ == Kind::Table) {
    return *found;
  }
  return put(table, key, Kind::Table);
}

Node& Tree::putText(Node& table, std::string_view key, std::string_view text) {
  Node& n = put(table, key, Kind::Scalar);
  setText(n, text);
  return n;
}

void Tree::setText(Node& n, std::string_view text) {
  n.data_ = borrowable(text) ? text.data() : copyText(text);
  n.size_ = static_cast<uint32_t>(text.size());
}

void Tree::remove(Node& table, std::string_view key) {
  Node* found = find(table, key);
  if (found == nullptr) return;
  found->kind_ = Kind::Removed;
  --table.size_;
}

Node& Tree::append(Node& list, Kind kind) {
  const uint32_t fresh = make(kind);
  link(list, fresh);
  return node(fresh);
}

Node& Tree::appendText(Node& list, std::string_view text) {
  Node& n = append(list, Kind::Scalar);
  setText(n, text);
  return n;
}

const Node* Tree::find(const Node& table, std::string_view key) const {
  if (table.kind_ != Kind::Table) return nullptr;
  const Node* n = latest(table, key);
  return n == nullptr || n->kind_ == Kind::Removed ? nullptr : n;
}

std::string_view Tree::textAt(std::initializer_list<std::string_view> path) const {
  const Node* at = &root();
  for (const std::string_view key : path) {
    at = find(*at, key);
    if (at == nullptr) return {};
  }
  return at->text();
}

Tree::Children Tree::children(const Node& n) const {
  if (n.kind_ != Kind::Table && n.kind_ != Kind::List) return {this, kNone};
  return {this, liveFrom(n.first_)};
}

void Tree::keep(std::shared_ptr<const std::string> owner) {
  if (owner != nullptr) a_->kept_.push_back(std::move(owner));
}

void Tree::merge(Node& into, const Tree& from, const Node& top) {
  for (const Node& child : from.children(top)) {
    switch (child.kind_) {
      case Kind::Scalar:
        putText(into, child.key(), child.text());
        break;
      case Kind::Table:
        merge(table(into, child.key()), from, child);
        break;
      case Kind::List: {
        Node& list = putList(into, child.key());
        // A list's items are copied as they are: tables inside merge into fresh tables.
        std::vector<std::pair<const Node*, Node*>> work{{&child, &list}};
        while (!work.empty()) {
          auto [source, target] = work.back();
          work.pop_back();
          for (const Node& item : from.children(*source)) {
            if (item.kind_ == Kind::Scalar) {
              appendText(*target, item.text());
            } else if (item.kind_ == Kind::Table) {
              merge(appendTable(*target), from, item);
            } else {
              work.emplace_back(&item, &appendList(*target));
            }
          }
        }
        break;
      }
      case Kind::Removed:
        break;
    }
  }
}

// ---- Building for a reader whose format reuses nodes ----

Node& Tree::makeDetached(Kind kind) { return node(make(kind)); }

Node& Tree::appendCopy(Node& list, const Node& source, Kind kind) {
  Node& n = append(list, kind);
  copyContent(n, source, kind);
  return n;
}

Node& Tree::putCopy(Node& table, std::string_view key, const Node& source, Kind kind) {
  Node& n = put(table, key, kind);
  copyContent(n, source, kind);
  return n;
}

// Gives the new, empty `target` what `source` holds. Nodes are made afresh, since a node has
// one parent and one next sibling; the texts they point at never change once made, so they
// are shared, which keeps a file of many aliases to few bytes of text.
void Tree::copyContent(Node& target, const Node& source, Kind kind) {
  if (kind == Kind::Scalar) {
    target.data_ = source.data_;
    target.size_ = source.size_;
    return;
  }
  if (kind != Kind::Table && kind != Kind::List) return;
  std::vector<std::pair<uint32_t, uint32_t>> work{{source.self_, target.self_}};
  while (!work.empty()) {
    const auto [from, to] = work.back();
    work.pop_back();
    for (uint32_t i = node(from).first_; i != kNone; i = node(i).next_) {
      if (node(i).kind_ == Kind::Removed) continue;
      const uint32_t made = make(node(i).kind_);
      const Node& item = node(i);
      Node& copy = node(made);
      copy.key_ = item.key_;
      copy.keySize_ = item.keySize_;
      Node& parent = node(to);
      if (parent.kind_ == Kind::Table) {
        // Keys of a table are one each already: only the index needs to know them.
        record(parent, copy);
      } else {
        link(parent, made);
      }
      if (item.kind_ == Kind::Scalar) {
        copy.data_ = item.data_;
        copy.size_ = item.size_;
      } else {
        work.emplace_back(i, made);
      }
    }
  }
}

namespace {

// What setting `dottedKey` would create: the leaf, and a table for each part before it that is
// not one yet.
size_t costOf(const Tree& tree, std::string_view dottedKey) {
  size_t cost = 1;
  const Node* at = &tree.root();
  std::string_view rest = dottedKey;
  for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    const Node* next = at != nullptr ? tree.find(*at, rest.substr(0, dot)) : nullptr;
    if (next == nullptr || !next->isTable()) ++cost;
    at = next;
    rest.remove_prefix(dot + 1);
  }
  return cost;
}

}  // namespace

bool setPath(Tree& tree, std::string_view dottedKey, std::string_view text, Budget& budget) {
  // A key costs at most one value a part, so never more than one a byte and one more. Most
  // keys are far from the limit: they are walked once and pay for what the walk made. Near it,
  // the cost is counted and paid first, so that a refused key leaves the tree as it was.
  const bool paidFirst = budget.left() <= dottedKey.size();
  if (paidFirst && !budget.spend(costOf(tree, dottedKey))) return false;
  size_t cost = 1;
  Node* table = &tree.root();
  std::string_view rest = dottedKey;
  for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    const std::string_view part = rest.substr(0, dot);
    Node* next = tree.find(*table, part);
    if (next == nullptr || !next->isTable()) {
      next = &tree.putTable(*table, part);
      ++cost;
    }
    table = next;
    rest.remove_prefix(dot + 1);
  }
  tree.putText(*table, rest, text);
  if (!paidFirst) budget.spend(cost);
  return true;
}

}  // namespace settings

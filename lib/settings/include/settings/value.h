#pragma once
// The tree that every settings reader yields (Tree: scalars kept as their text form, lists and
// tables, in one arena per file). Keys are lower case by the time a tree reaches the store.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace settings {

/// Limits every reader holds to, so that hostile files cost bounded time and memory.
inline constexpr size_t kMaxFileBytes = 8u << 20;  // larger files are a read error
inline constexpr int kMaxDepth = 64;               // deeper nesting is a parse error
inline constexpr size_t kMaxNodes = 1u << 18;      // more values than this is a parse error

/// Whether `s` holds an ASCII capital, the only letters a key is lowered in. A byte at a time:
/// most keys are short, and the loop keeps the callers that lower every key leaf functions.
inline bool hasCapital(std::string_view s) {
  for (const char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

/// Counts the values (scalars, lists and tables below the top) that a reader makes, so that it
/// stops at kMaxNodes while it parses instead of after a library has built a huge tree.
class Budget {
 public:
  explicit Budget(size_t limit = kMaxNodes) : left_(limit) {}
  /// Takes `n` values from the budget; false (and nothing taken) when fewer are left.
  bool spend(size_t n = 1) {
    if (n > left_) return false;
    left_ -= n;
    return true;
  }
  size_t left() const { return left_; }
  /// The error every reader reports when its budget runs out.
  static base::Error exhausted();

 private:
  size_t left_;
};

/// The kind of a tree node. Removed marks a table entry that a later null or a later key of
/// another kind took away; iteration passes over it.
enum class Kind : uint8_t { Scalar, List, Table, Removed };

class Tree;

/// One node of a Tree: a scalar, a list or a table, and, inside a table, its key. Nodes live in
/// their tree's arena and are linked by index, so one costs no more than these 40 bytes.
class Node {
 public:
  Kind kind() const { return kind_; }
  bool isTable() const { return kind_ == Kind::Table; }
  bool isScalar() const { return kind_ == Kind::Scalar; }
  bool isList() const { return kind_ == Kind::List; }
  /// The key of a table entry (lower case); empty in a list or at the top.
  std::string_view key() const { return {key_, keySize_}; }
  /// The text of a scalar; empty for anything else.
  std::string_view text() const {
    return kind_ == Kind::Scalar ? std::string_view(data_, size_) : std::string_view();
  }
  /// The live entries of a list or table.
  uint32_t size() const { return kind_ == Kind::Scalar ? 0 : size_; }

 private:
  friend class Tree;
  const char* key_;
  union {
    const char* data_;  // Scalar
    struct {
      uint32_t first_;  // List, Table: first and last child, kNone when empty
      uint32_t last_;
    };
  };
  uint32_t keySize_;
  uint32_t next_;    // the next sibling, kNone at the end
  uint32_t parent_;  // the table or list that holds it, kNone at the top
  uint32_t size_;    // Scalar: bytes of text; List, Table: live entries
  uint32_t self_;    // its own index, for links made from a reference
  Kind kind_;
  bool indexed_;    // Table: its entries are in the tree's index (else they are few: scanned)
  uint8_t linked_;  // Table, while not indexed: entries linked, removed ones included
};
static_assert(sizeof(Node) <= 40, "a node is at most 40 bytes");

/// Every reader's result: a table at the top, its nodes in one arena per file. A text that the
/// file spells as it is (no escape, no folding) points into the file's own bytes when the tree
/// was given an owner of them; every other text is copied into the arena. Keys are lowered as
/// they go in; of two keys that differ only in case, the later one wins, as a later duplicate
/// does. Lookup by key costs the same in a table of any size.
class Tree {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  /// An empty table at the top; every text is copied.
  Tree();
  /// As above, but a text inside `source`, which `owner` holds, is pointed at instead of copied;
  /// the tree keeps `owner`. Without an owner, or when `source` is not inside it, texts are
  /// copied.
  Tree(std::string_view source, std::shared_ptr<const std::string> owner);
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree();

  Node& root() { return node(0); }
  const Node& root() const { return node(0); }

  // Building. `table` must be a table node of this tree, `list` a list node.

  /// The table at `key` in `table`: the one there already, so that tables that meet merge, or
  /// a new one in place of anything else.
  Node& table(Node& table, std::string_view key);
  /// A new empty table or list at `key`, in place of whatever was there.
  Node& putTable(Node& table, std::string_view key) { return put(table, key, Kind::Table); }
  Node& putList(Node& table, std::string_view key) { return put(table, key, Kind::List); }
  /// The scalar `text` at `key`, in place of whatever was there.
  Node& putText(Node& table, std::string_view key, std::string_view text);
  /// A new scalar, table or list at `key`, which the caller knows `table` holds no live entry
  /// of (a reader that has seen every key of the table so far): no look for one is made.
  Node& addText(Node& table, std::string_view key, std::string_view text);
  /// As addText, for a key the caller knows to hold no capital letter.
  Node& addLowerText(Node& table, std::string_view key, std::string_view text);
  Node& addTable(Node& table, std::string_view key) { return add(table, key, Kind::Table); }
  Node& addList(Node& table, std::string_view key) { return add(table, key, Kind::List); }
  /// Takes `key` out of `table`; nothing when it is not there.
  void remove(Node& table, std::string_view key);
  /// Appends a scalar, a new table or a new list to `list`.
  Node& appendText(Node& list, std::string_view text);
  Node& appendTable(Node& list) { return append(list, Kind::Table); }
  Node& appendList(Node& list) { return append(list, Kind::List); }
  /// Replaces the text of scalar `node`.
  void setText(Node& node, std::string_view text);
  /// Lays `top` of `from` over `into`: tables merge key by key, anything else replaces.
  void merge(Node& into, const Tree& from, const Node& top);
  /// Keeps `owner` alive as long as the tree.
  void keep(std::shared_ptr<const std::string> owner);

  // Building for a reader whose format reuses nodes (aliases) or reads values it then drops.

  /// A new node in this tree's arena that no table or list holds: a reader builds there what
  /// it must read but not keep (a mapping that is a key). It is never reached from the top.
  Node& makeDetached(Kind kind);
  /// Appends to `list`, or puts at `key` of `table` (in place of whatever was there), a copy
  /// of `source`, a node of this tree read as `kind`: its kind, or the kind it had before it
  /// was removed, since a removed node keeps its content. The copy's nodes are new; texts and
  /// keys are shared with `source`. `source` must not hold `list` or `table`.
  Node& appendCopy(Node& list, const Node& source, Kind kind);
  Node& putCopy(Node& table, std::string_view key, const Node& source, Kind kind);

  // Reading.

  /// The entry `key` (lowered here) of `table`, or nullptr; nullptr too when `table` is not a
  /// table.
  const Node* find(const Node& table, std::string_view key) const;
  Node* find(Node& table, std::string_view key) {
    return const_cast<Node*>(std::as_const(*this).find(table, key));
  }
  /// The text of the scalar at a path of keys from the top; empty when there is none.
  std::string_view textAt(std::initializer_list<std::string_view> path) const;

  /// The live children of a list or table, in the order they were made.
  class Children {
   public:
    class Iterator {
     public:
      const Node& operator*() const { return tree_->node(at_); }
      const Node* operator->() const { return &tree_->node(at_); }
      Iterator& operator++() {
        at_ = tree_->liveFrom(tree_->node(at_).next_);
        return *this;
      }
      bool operator==(const Iterator& other) const { return at_ == other.at_; }

     private:
      friend class Children;
      Iterator(const Tree* tree, uint32_t at) : tree_(tree), at_(at) {}
      const Tree* tree_;
      uint32_t at_;
    };
    Iterator begin() const { return {tree_, first_}; }
    Iterator end() const { return {tree_, kNone}; }

   private:
    friend class Tree;
    Children(const Tree* tree, uint32_t first) : tree_(tree), first_(first) {}
    const Tree* tree_;
    uint32_t first_;
  };
  Children children(const Node& node) const;
  /// Mutable access to a child that children() listed.
  Node& edit(const Node& node) { return const_cast<Node&>(node); }

  // For readers that go back to what they built (the last table of an array of tables).

  /// The last item of list `list`, or nullptr when it is empty or not a list.
  Node* lastItem(Node& list) {
    return list.kind_ != Kind::List || list.last_ == kNone ? nullptr : &node(list.last_);
  }

  /// The place of `node` among the nodes made (from 0, the top, to nodeCount() - 1), for
  /// readers that keep a few bits of their own beside each node.
  uint32_t indexOf(const Node& node) const { return node.self_; }

  /// Nodes made, removed ones included; the top counts.
  size_t nodeCount() const;

 private:
  Node& node(uint32_t i);
  const Node& node(uint32_t i) const;
  uint32_t liveFrom(uint32_t i) const;
  uint32_t make(Kind kind);
  void link(Node& parent, uint32_t child);
  Node& put(Node& table, std::string_view key, Kind kind);
  Node& add(Node& table, std::string_view key, Kind kind);
  Node& append(Node& list, Kind kind);
  const char* keyText(std::string_view key, uint32_t& size);
  const char* copyText(std::string_view text);
  char* newTextBlock(size_t size);
  bool borrowable(std::string_view text) const;
  // One entry of the index: node index + 1 (0 is free) and the hash of its key.
  struct Slot {
    uint32_t node;
    uint32_t hash;
  };
  uint32_t hashOf(uint32_t parent, std::string_view key) const;
  const Slot* probe(uint32_t parent, std::string_view key, uint32_t hash) const;
  Slot* slotFor(uint32_t parent, std::string_view key);
  const Slot* slotFor(uint32_t parent, std::string_view key) const;
  const Node* latest(const Node& table, std::string_view key) const;
  void record(Node& table, Node& entry);
  void grow();
  void copyContent(Node& target, const Node& source, Kind kind);

  // Everything a tree holds sits behind one pointer, so that a tree moves for the price of
  // one, and a small one, its first nodes and texts in place, costs one allocation.
  struct Arena;
  struct TextBlock;
  std::unique_ptr<Arena> a_;
};

/// What a reader returns.
using ReadResult = base::Result<Tree>;

/// One reader per format; each takes the whole file (already checked as its format's encoding
/// requires, see formats.h) and yields the top-level table with every key lowered as it was
/// read, or an error (the store stays silent about it). A text that `owner` holds may be
/// pointed at by the tree (see Tree); without an owner, every text is copied.
ReadResult readJson(std::string_view text, std::shared_ptr<const std::string> owner = {});
ReadResult readToml(std::string_view text, std::shared_ptr<const std::string> owner = {});
ReadResult readYaml(std::string_view text, std::shared_ptr<const std::string> owner = {});
ReadResult readProperties(std::string_view text, std::shared_ptr<const std::string> owner = {});
ReadResult readHcl(std::string_view text, std::shared_ptr<const std::string> owner = {});
ReadResult readDotenv(std::string_view text, std::shared_ptr<const std::string> owner = {});
ReadResult readIni(std::string_view text, std::shared_ptr<const std::string> owner = {});

/// Sets `text` at the dotted key path ("a.b.c"), creating tables on the way (a scalar
/// or list in the way gives way to a table), paid from `budget` for the leaf and every table it
/// creates; false, with the tree unchanged, when the budget cannot pay.
bool setPath(Tree& tree, std::string_view dottedKey, std::string_view text, Budget& budget);

}  // namespace settings

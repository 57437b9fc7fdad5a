#pragma once
// The few ways the TOML reader builds its settings tree, kept together so that the tree behind
// them can change without the reader changing. Nodes are filled where they stand: a key or an
// array element is made first, then given its value. Texts come in as views, into the file
// where nothing was unescaped and into the reader's scratch space otherwise; a view lives only
// for the call it is given to.

#include <string>
#include <string_view>

#include "settings/value.h"

namespace settings::toml_tree {

using Node = Value;

/// The node under `key` in the table `table`: what it holds when the key is there, else a new
/// empty table. Valid until the entry is replaced.
inline Node& keyIn(Node& table, std::string_view key) {
  return table.table.try_emplace(std::string(key)).first->second;
}

/// A new element at the end of the array `array`, an empty table until it is given a value;
/// valid until the next element is added.
inline Node& append(Node& array) { return array.list.emplace_back(); }

/// The entry `key` of `table`, or nullptr.
inline Node* findKey(Node& table, std::string_view key) {
  const auto it = table.table.find(std::string(key));
  return it == table.table.end() ? nullptr : &it->second;
}

/// `node` made a scalar holding `text` (a string's content, or a number, date or boolean as
/// text), whatever it held before.
inline void setText(Node& node, std::string_view text) {
  node.kind = Value::Kind::Scalar;
  node.scalar = std::string(text);            // of exactly its length: assign() would round up
  if (!node.list.empty()) node.list.clear();  // a new node holds neither
  if (!node.table.empty()) node.table.clear();
}

/// `node` made an empty table, or an empty array, whatever it held before.
inline void setTable(Node& node) { node = Value::makeTable(); }
inline void setArray(Node& node) { node = Value::makeList(); }

/// Whether `node` is a table, or an array.
inline bool isTable(const Node& node) { return node.kind == Value::Kind::Table; }
inline bool isArray(const Node& node) { return node.kind == Value::Kind::List; }

/// The last element of an array, or nullptr when it has none.
inline Node* lastElement(Node& array) { return array.list.empty() ? nullptr : &array.list.back(); }

}  // namespace settings::toml_tree

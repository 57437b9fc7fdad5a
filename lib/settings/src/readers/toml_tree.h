#pragma once
// The few ways the TOML reader builds its settings tree, kept together so that the tree behind
// them can change without the reader changing. Texts come in as views: into the file where
// nothing was unescaped, into the reader's scratch space otherwise; a view lives only for the
// call it is given to.

#include <string>
#include <string_view>
#include <utility>

#include "settings/value.h"

namespace settings::toml_tree {

using Node = Value;

/// An empty table.
inline Node newTable() { return Value::makeTable(); }

/// An empty array.
inline Node newArray() { return Value::makeList(); }

/// A scalar holding `text` (a string's content, or a number, date or boolean as text).
inline Node textScalar(std::string_view text) { return Value::text(std::string(text)); }

/// The entry `key` of `table`, or nullptr.
inline Node* findKey(Node& table, std::string_view key) {
  const auto it = table.table.find(std::string(key));
  return it == table.table.end() ? nullptr : &it->second;
}

/// Sets `key` of `table` to `value`, replacing what it held; the node as it now stands in the
/// table, valid until that entry is replaced.
inline Node& setKey(Node& table, std::string_view key, Node&& value) {
  const auto [it, added] = table.table.try_emplace(std::string(key), std::move(value));
  if (!added) it->second = std::move(value);
  return it->second;
}

/// Appends `value` to `array`; the node, valid until the next append to the same array.
inline Node& append(Node& array, Node&& value) {
  array.list.push_back(std::move(value));
  return array.list.back();
}

/// Whether `node` is a table, or an array.
inline bool isTable(const Node& node) { return node.kind == Value::Kind::Table; }
inline bool isArray(const Node& node) { return node.kind == Value::Kind::List; }

/// The last element of an array, or nullptr when it has none.
inline Node* lastElement(Node& array) { return array.list.empty() ? nullptr : &array.list.back(); }

}  // namespace settings::toml_tree

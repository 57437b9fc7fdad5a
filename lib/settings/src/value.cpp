#include "settings/value.h"

#include <string>

namespace settings {

void setPath(Value& root, std::string_view dottedKey, Value value) {
  Value* node = &root;
  for (;;) {
    // Anything but a table in the way (a scalar, or a list) gives way to a table, so the later
    // key wins the way it would in a flat file.
    if (node->kind != Value::Kind::Table) *node = Value::makeTable();
    const size_t dot = dottedKey.find('.');
    if (dot == std::string_view::npos) {
      node->table.insert_or_assign(std::string(dottedKey), std::move(value));
      return;
    }
    node = &node->table[std::string(dottedKey.substr(0, dot))];
    dottedKey.remove_prefix(dot + 1);
  }
}

bool setPath(Value& root, std::string_view dottedKey, Value value, Budget& budget) {
  // What the walk will create: the leaf, and a table for each part that is not one yet. Paid
  // before anything changes, so a refused key leaves the tree as it was.
  size_t cost = 1;
  const Value* node = &root;
  std::string_view rest = dottedKey;
  for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    const Value* next = nullptr;
    if (node != nullptr && node->kind == Value::Kind::Table) {
      const auto it = node->table.find(std::string(rest.substr(0, dot)));
      if (it != node->table.end()) next = &it->second;
    }
    if (next == nullptr || next->kind != Value::Kind::Table) ++cost;
    node = next;
    rest.remove_prefix(dot + 1);
  }
  if (!budget.spend(cost)) return false;
  setPath(root, dottedKey, std::move(value));
  return true;
}

base::Error Budget::exhausted() {
  return base::Error{"more than " + std::to_string(kMaxNodes) + " values"};
}

void mergeInto(Value& base, Value&& top) {
  if (base.kind != Value::Kind::Table || top.kind != Value::Kind::Table) {
    base = std::move(top);
    return;
  }
  for (auto& [key, value] : top.table) {
    const auto it = base.table.find(key);
    if (it == base.table.end()) {
      base.table.emplace(key, std::move(value));
    } else {
      mergeInto(it->second, std::move(value));
    }
  }
}

}  // namespace settings

#include "settings/value.h"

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

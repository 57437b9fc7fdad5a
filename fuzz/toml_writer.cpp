// The TOML writer on arbitrary trees: whatever toTomlText writes must read back through
// readToml to the same tree. The input bytes are spent on building the tree (shape, keys and
// texts); the only differences allowed are the ones the writer documents: bytes that are not
// UTF-8 come back as U+FFFD, and a table without any leaf writes nothing.

#include "settings/toml_writer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "settings/value.h"

namespace {

// The fuzzer's own plain tree: what it builds from the input, and what it expects back.
struct Value {
  enum class Kind { Scalar, List, Table };
  Kind kind = Kind::Table;
  std::string scalar;
  std::vector<Value> list;
  std::map<std::string, Value> table;  // keys in byte order, as the writer writes them

  static Value text(std::string s) {
    Value v;
    v.kind = Kind::Scalar;
    v.scalar = std::move(s);
    return v;
  }
  static Value makeList() {
    Value v;
    v.kind = Kind::List;
    return v;
  }
  static Value makeTable() { return Value{}; }
};

constexpr size_t kMaxInput = MIRTH_FUZZ_MAX_LEN;
constexpr int kMaxTreeDepth = 8;

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

Value build(FuzzedDataProvider& in, int depth, size_t& budget);

void fillTable(FuzzedDataProvider& in, Value& table, int depth, size_t& budget) {
  const int keys = in.ConsumeIntegralInRange<int>(0, 5);
  for (int k = 0; k < keys && budget > 0; ++k) {
    // Keys reach the store as lower-case UTF-8 (the store checks files and lowers keys), so
    // those are the keys worth writing.
    std::string key = lowerAscii(fuzzcheck::replaceInvalidUtf8(in.ConsumeRandomLengthString(12)));
    table.table.insert_or_assign(std::move(key), build(in, depth + 1, budget));
  }
}

Value build(FuzzedDataProvider& in, int depth, size_t& budget) {
  if (budget > 0) --budget;
  const int kind = depth >= kMaxTreeDepth || budget == 0 ? 0 : in.ConsumeIntegralInRange<int>(0, 2);
  if (kind == 0) return Value::text(in.ConsumeRandomLengthString(40));
  if (kind == 1) {
    Value list = Value::makeList();
    const int items = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < items && budget > 0; ++i) list.list.push_back(build(in, depth + 1, budget));
    return list;
  }
  Value table = Value::makeTable();
  fillTable(in, table, depth, budget);
  return table;
}

bool hasLeaf(const Value& table) {
  for (const auto& [key, child] : table.table) {
    if (child.kind != Value::Kind::Table || hasLeaf(child)) return true;
  }
  return false;
}

// What reading the written text must give back.
Value expected(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Scalar:
      return Value::text(fuzzcheck::replaceInvalidUtf8(v.scalar));
    case Value::Kind::List: {
      Value list = Value::makeList();
      for (const Value& item : v.list) list.list.push_back(expected(item));
      return list;
    }
    case Value::Kind::Table:
      break;
  }
  Value table = Value::makeTable();
  for (const auto& [key, child] : v.table) {
    // Below a table, a table without leaves leaves no line behind; as a list item it is "{}".
    if (child.kind == Value::Kind::Table && !hasLeaf(child)) continue;
    table.table.emplace(key, expected(child));
  }
  return table;
}

// The plain tree of a reader's result, to compare with what was written.
Value plain(const settings::Tree& tree, const settings::Node& n) {
  if (n.isScalar()) return Value::text(std::string(n.text()));
  Value out = n.isList() ? Value::makeList() : Value::makeTable();
  for (const settings::Node& child : tree.children(n)) {
    if (n.isList()) {
      out.list.push_back(plain(tree, child));
    } else {
      out.table.insert_or_assign(std::string(child.key()), plain(tree, child));
    }
  }
  return out;
}

// The settings tree of a plain one, as a reader would build it.
void fill(settings::Tree& tree, settings::Node& into, const Value& v) {
  if (v.kind == Value::Kind::Table) {
    for (const auto& [key, child] : v.table) {
      if (child.kind == Value::Kind::Scalar) {
        tree.putText(into, key, child.scalar);
      } else {
        fill(tree, child.kind == Value::Kind::List ? tree.putList(into, key)
                                                   : tree.putTable(into, key), child);
      }
    }
    return;
  }
  for (const Value& item : v.list) {
    if (item.kind == Value::Kind::Scalar) {
      tree.appendText(into, item.scalar);
    } else {
      fill(tree, item.kind == Value::Kind::List ? tree.appendList(into) : tree.appendTable(into),
           item);
    }
  }
}

bool same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Scalar:
      return a.scalar == b.scalar;
    case Value::Kind::List:
      if (a.list.size() != b.list.size()) return false;
      for (size_t i = 0; i < a.list.size(); ++i) {
        if (!same(a.list[i], b.list[i])) return false;
      }
      return true;
    case Value::Kind::Table:
      if (a.table.size() != b.table.size()) return false;
      for (auto ia = a.table.begin(), ib = b.table.begin(); ia != a.table.end(); ++ia, ++ib) {
        if (ia->first != ib->first || !same(ia->second, ib->second)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  FuzzedDataProvider in(data, size);
  size_t budget = 200;
  Value tree = Value::makeTable();
  fillTable(in, tree, 0, budget);

  settings::Tree built;
  fill(built, built.root(), tree);
  const std::string text = settings::toTomlText(built);
  FUZZ_CHECK(fuzzcheck::validUtf8(text), text);
  FUZZ_CHECK(text.empty() || text.back() == '\n', text);
  auto back = settings::readToml(text);
  if (!back)
    fuzzcheck::fail("written TOML does not read back", text + "\n-- " + back.error().message);
  FUZZ_CHECK(same(plain(*back, back->root()), expected(tree)), text);
  return 0;
}

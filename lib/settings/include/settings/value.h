#pragma once
// The tree that every settings reader yields: scalars kept as their text form, lists and
// tables. Keys are lower case by the time a tree reaches the store.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace settings {

struct Value {
  enum class Kind { Scalar, List, Table };
  Kind kind = Kind::Table;
  std::string scalar;                  // Kind::Scalar: "warn", "42", "true"
  std::vector<Value> list;             // Kind::List
  std::map<std::string, Value> table;  // Kind::Table, keys in byte order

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

/// Limits every reader holds to, so that hostile files cost bounded time and memory.
inline constexpr size_t kMaxFileBytes = 8u << 20;  // larger files are a read error
inline constexpr int kMaxDepth = 64;               // deeper nesting is a parse error
inline constexpr size_t kMaxNodes = 1u << 18;      // more values than this is a parse error

/// One reader per format; each takes the whole file and yields the top-level table, or an
/// error (the store stays silent about it).
base::Result<Value> readJson(std::string_view text);
base::Result<Value> readToml(std::string_view text);
base::Result<Value> readYaml(std::string_view text);
base::Result<Value> readProperties(std::string_view text);
base::Result<Value> readHcl(std::string_view text);
base::Result<Value> readDotenv(std::string_view text);
base::Result<Value> readIni(std::string_view text);

/// Sets `value` at a dotted key path ("a.b.c"), creating tables on the way; a scalar in the
/// way is replaced by a table.
void setPath(Value& root, std::string_view dottedKey, Value value);

/// Lays `top` over `base`: tables merge key by key, anything else in `top` replaces.
void mergeInto(Value& base, Value&& top);

}  // namespace settings

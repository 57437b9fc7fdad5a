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

/// One reader per format; each takes the whole file (already checked as its format's encoding
/// requires, see formats.h) and yields the top-level table with every key lowered as it was
/// read, or an error (the store stays silent about it).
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

/// setPath that pays from `budget` for the value and for every table it creates; false, with
/// `root` unchanged, when the budget cannot pay.
bool setPath(Value& root, std::string_view dottedKey, Value value, Budget& budget);

/// Lays `top` over `base`: tables merge key by key, anything else in `top` replaces.
void mergeInto(Value& base, Value&& top);

}  // namespace settings

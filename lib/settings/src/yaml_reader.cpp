// YAML settings files, parsed by yaml-cpp. Its node graph shares aliased nodes, so an alias can
// refer to its own ancestor (a cycle) or be repeated into an exponential tree; the walk into our
// tree therefore checks ancestors and spends from a node budget.

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

// YAML admits only printable characters in a stream; yaml-cpp does not check, and would pass
// control characters and broken UTF-8 into values.
base::Result<void> checkPrintable(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = nextCodePoint(text, i);
    if (cp < 0) return base::Error{"not UTF-8"};
    const bool printable = cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0x7E) ||
                           cp == 0x85 || (cp >= 0xA0 && cp <= 0xD7FF) ||
                           (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    if (!printable) return base::Error{"control character in YAML text"};
  }
  return {};
}

class Walker {
 public:
  explicit Walker(size_t budget) : budget_(budget) {}

  base::Result<void> walk(const YAML::Node& node, Value& out) {
    if (budget_ == 0) return base::Error{"too many values (aliases repeated too often?)"};
    --budget_;
    switch (node.Type()) {
      case YAML::NodeType::Scalar:
        out = Value::text(node.Scalar());
        return {};
      case YAML::NodeType::Null:
      case YAML::NodeType::Undefined:
        out = Value::text({});
        return {};
      case YAML::NodeType::Sequence:
      case YAML::NodeType::Map:
        break;
    }
    for (const YAML::Node& ancestor : ancestors_) {
      if (ancestor.is(node)) return base::Error{"alias refers to a node that contains it"};
    }
    if (ancestors_.size() >= static_cast<size_t>(kMaxDepth)) {
      return base::Error{"nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
    }
    ancestors_.push_back(node);
    auto result = node.IsMap() ? walkMap(node, out) : walkSequence(node, out);
    ancestors_.pop_back();
    return result;
  }

 private:
  base::Result<void> walkSequence(const YAML::Node& node, Value& out) {
    out = Value::makeList();
    for (const YAML::Node& item : node) {
      out.list.emplace_back();
      if (auto ok = walk(item, out.list.back()); !ok) return ok;
    }
    return {};
  }

  // A null value removes the key, so that it falls back to the default as if unnamed.
  base::Result<void> walkMap(const YAML::Node& node, Value& out) {
    out = Value::makeTable();
    for (const auto& pair : node) {
      const YAML::Node& key = pair.first;
      if (!key.IsScalar() && !key.IsNull()) return base::Error{"a key that is not text"};
      std::string name = lowerAscii(key.IsScalar() ? key.Scalar() : std::string());
      if (pair.second.IsNull()) {
        out.table.erase(name);
        continue;
      }
      Value child;
      if (auto ok = walk(pair.second, child); !ok) return ok;
      out.table.insert_or_assign(std::move(name), std::move(child));  // the last duplicate wins
    }
    return {};
  }

  size_t budget_;
  std::vector<YAML::Node> ancestors_;
};

}  // namespace

base::Result<Value> readYaml(std::string_view text) {
  if (auto ok = checkPrintable(text); !ok) return ok.error();
  try {
    const YAML::Node document = YAML::Load(std::string(text));
    if (document.IsNull() || !document.IsDefined()) return Value::makeTable();
    if (!document.IsMap()) return base::Error{"the top level must be a mapping"};
    // Without aliases a document has fewer nodes than bytes; the budget allows that and some
    // reuse, and stops alias trees that would grow beyond the file many times over.
    const size_t budget = std::min(2 * text.size() + 1024, kMaxNodes);
    Walker walker(budget);
    Value root;
    if (auto ok = walker.walk(document, root); !ok) return ok.error();
    return root;
  } catch (const std::exception& e) {
    // yaml-cpp reports malformed input (and nesting past its own guard) by throwing.
    return base::Error{e.what()};
  }
}

}  // namespace settings

/*
 * Overlays the process environment on a settings tree, depth first, looking up each leaf by its
 * upper-cased dotted path.
 */
#include "environment.h"

#include <cstdlib>
#include <string>

namespace settings {
namespace {

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

void applyBelow(Value& node, std::string& path) {
  for (auto& [key, value] : node.table) {
    const size_t mark = path.size();
    // The dot stays in the variable name: "level" inside "log" is looked up as LOG.LEVEL.
    if (!path.empty()) path += '.';
    path += key;
    if (value.kind == Value::Kind::Table) {
      applyBelow(value, path);
    } else if (const char* env = environmentValue(path)) {
      // A list counts as a leaf too, so an override turns it into a scalar.
      value = Value::text(env);
    }
    // Back to the parent's path, or the next sibling would extend this key.
    path.resize(mark);
  }
}

}  // namespace

const char* environmentValue(std::string_view key) {
  const std::string name = upperAscii(key);
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void applyEnvironment(Value& root) {
  std::string path;
  applyBelow(root, path);
}

}  // namespace settings

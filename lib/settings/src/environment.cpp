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

void applyBelow(Tree& tree, Node& node, std::string& path) {
  for (const Node& child : tree.children(node)) {
    const size_t mark = path.size();
    if (!path.empty()) path += '.';
    path += child.key();
    if (child.isTable()) {
      applyBelow(tree, tree.edit(child), path);
    } else if (const char* env = environmentValue(path)) {
      // A leaf is never a table, so it takes the text in place, keeping its place in the walk.
      tree.putText(node, child.key(), env);
    }
    path.resize(mark);
  }
}

}  // namespace

const char* environmentValue(std::string_view key) {
  const std::string name = upperAscii(key);
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void applyEnvironment(Tree& tree) {
  std::string path;
  applyBelow(tree, tree.root(), path);
}

}  // namespace settings

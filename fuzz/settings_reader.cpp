// One settings format (MIRTH_FORMAT names its extension) on arbitrary bytes, read the way the
// store reads a file: it must return, with a tree or an error, and a tree it returns must hold
// lowered keys only and respect the limits that keep every later walk of it (lookups, the TOML
// writer) bounded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "settings/formats.h"
#include "settings/toml_writer.h"
#include "settings/value.h"

namespace {

// The store reads no larger file.
constexpr size_t kMaxInput = MIRTH_FUZZ_MAX_LEN;
static_assert(kMaxInput == settings::kMaxFileBytes);

bool hasUpper(std::string_view key) {
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

struct Shape {
  int depth = 0;
  size_t nodes = 0;
  bool upperKey = false;
};

void measure(const settings::Tree& tree, const settings::Node& v, int depth, Shape& shape) {
  ++shape.nodes;
  if (depth > shape.depth) shape.depth = depth;
  // Deeper than this the walk itself would be the danger; stop and let the check fail.
  if (depth > 4 * settings::kMaxDepth) return;
  for (const settings::Node& child : tree.children(v)) {
    if (hasUpper(child.key())) shape.upperKey = true;
    // Every entry must be found again by its own key: the index and the lists agree.
    if (v.isTable() && tree.find(v, child.key()) != &child) shape.upperKey = true;
    measure(tree, child, depth + 1, shape);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const settings::Format* const format = settings::formatFor(MIRTH_FORMAT);
  // Read as the store reads: the tree shares the bytes and points into them.
  const auto owner = std::make_shared<const std::string>(text);
  auto tree = settings::parseText(*format, *owner, owner);
  if (!tree) {
    FUZZ_CHECK(!tree.error().message.empty(), text);
    return 0;
  }
  FUZZ_CHECK(tree->root().isTable(), text);
  Shape shape;
  measure(*tree, tree->root(), 0, shape);
  // A little slack over the limits: readers count levels and values in their own way.
  FUZZ_CHECK(shape.depth <= settings::kMaxDepth + 2, text);
  FUZZ_CHECK(shape.nodes <= settings::kMaxNodes + 1, text);
  FUZZ_CHECK(!shape.upperKey, text);  // keys are lowered as they are read
  // What the store does with a loaded tree must cope with it too.
  (void)settings::toTomlText(*tree);
  return 0;
}

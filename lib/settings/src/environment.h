#pragma once
// The environment overlay: a setting is overridden by the variable named after its key in
// upper case, when that variable is set and not empty.

#include <string_view>

#include "settings/value.h"

namespace settings {

/// The environment value that overrides `key`, or nullptr.
const char* environmentValue(std::string_view key);

/// Replaces every leaf of `root` that the environment overrides with the environment's value.
void applyEnvironment(Tree& tree);

}  // namespace settings

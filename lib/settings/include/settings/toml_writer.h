#pragma once
// The one format the store writes: TOML, with every leaf on its own dotted-key line.

#include <string>

#include "settings/value.h"

namespace settings {

/// The TOML text of `tree`: one `key = value` line per leaf, keys dotted and in byte order,
/// values as basic strings (lists as arrays). Each byte that starts no UTF-8 character becomes
/// U+FFFD, since TOML has no way to carry it.
std::string toTomlText(const Tree& tree);

}  // namespace settings

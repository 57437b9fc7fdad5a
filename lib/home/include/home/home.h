#pragma once
// Where the current user's home directory is.

#include <string>

#include "base/result.h"

namespace home {

/// The home directory: $HOME when set and not empty (unchanged, even when relative); else the
/// sixth field of the account entry for our user id (from `getent passwd UID`); else what a
/// shell prints for `cd && pwd`. The first success is remembered for the life of the process.
base::Result<std::string> dir();

/// The field rule for one account entry: the sixth of at most seven ":"-separated fields of
/// the trimmed text, or empty text when there are five fields or fewer.
std::string homeFromEntry(std::string_view entry);

/// Forgets the remembered directory (for tests).
void resetForTesting();

}  // namespace home

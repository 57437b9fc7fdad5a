#pragma once
// The terminals the program knows without asking the system's database: terminfo text in the
// form `infocmp -1` prints, read by the same parser.

#include <string>
#include <string_view>

namespace term {

/// The terminfo text for a TERM value; empty when it is not built in.
std::string builtinTerminalText(std::string_view name);

}  // namespace term

#pragma once
// How the store spells the directories it searches: one helper that the search and the store
// both use.

#include <string>
#include <string_view>

namespace settings {

/// `dir` made absolute against the working directory and lexically clean: no "." or ".."
/// segments, no doubled or trailing "/".
std::string absoluteClean(std::string_view dir);

}  // namespace settings

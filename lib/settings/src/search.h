#pragma once
// The directory search for a settings file: "<dir>/<name>.<extension>" for each search
// directory and each known extension, in order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

/// The first candidate that exists and is not a directory, or nothing.
std::optional<std::string> findSettingsFile(const std::vector<std::string>& dirs,
                                            const std::string& name);

/// The text after the last "." of the final path element, as the search and the writer name
/// formats; empty when there is none.
std::string_view extensionOf(std::string_view path);

}  // namespace settings

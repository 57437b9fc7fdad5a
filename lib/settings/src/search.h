#pragma once
// The directory search for a settings file: "<dir>/<name>.<extension>" for each search
// directory and each known extension, in order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

/// A candidate the search chose.
struct FoundFile {
  std::string path;
  /// The directory's listing showed a regular file, and no link, at the path.
  bool listedRegular = false;
};

/// The first candidate that exists and is not a directory, or nothing.
std::optional<FoundFile> findSettingsFile(const std::vector<std::string>& dirs,
                                          const std::string& name);

/// The text after the last "." of the final path element, as the search and the writer name
/// formats; empty when there is none.
std::string_view extensionOf(std::string_view path);

}  // namespace settings

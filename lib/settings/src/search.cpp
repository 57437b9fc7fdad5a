#include "search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "settings/formats.h"
#include "settings/path.h"

namespace settings {
namespace {

// The names in `dir` that begin with `prefix`, or nothing when the directory cannot be listed
// (then every candidate is asked about on its own). One listing replaces a status query per
// candidate extension, which start-up feels.
std::optional<std::vector<std::string>> entriesStartingWith(const std::string& dir,
                                                            const std::string& prefix) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  return names;
}

}  // namespace

std::optional<std::string> findSettingsFile(const std::vector<std::string>& dirs,
                                            const std::string& name) {
  for (const std::string& dir : dirs) {
    const std::optional<std::vector<std::string>> listed = entriesStartingWith(dir, name + ".");
    for (const std::string_view ext : kExtensions) {
      std::string entry = name;
      entry += '.';
      entry += ext;
      // What the directory does not list does not exist: no need to ask about it.
      if (listed && std::find(listed->begin(), listed->end(), entry) == listed->end()) continue;
      std::string candidate = dir + '/' + entry;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return candidate;
    }
  }
  return std::nullopt;
}

std::string_view extensionOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return path.substr(i);
  }
  return {};
}

std::string absoluteClean(std::string_view dir) {
  std::string path;
  if (dir.empty() || dir.front() != '/') {
    // Without a working directory (it was removed) the path stays relative but clean.
    if (char* cwd = ::getcwd(nullptr, 0)) {  // allocates: no limit on the path's length
      path = cwd;
      std::free(cwd);
      path += '/';
    }
  }
  path += dir;
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string clean = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) clean += '/';
    clean += parts[i];
  }
  return clean.empty() ? "." : clean;
}

}  // namespace settings

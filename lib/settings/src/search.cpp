#include "search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "settings/formats.h"
#include "settings/path.h"

namespace settings {
namespace {

// Where an extension of kExtensions stands in the list, for `entry` that is "<name>.<ext>";
// nothing for any other entry.
std::optional<size_t> extensionIndex(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() || !entry.starts_with(name) || entry[name.size()] != '.') {
    return std::nullopt;
  }
  const std::string_view ext = entry.substr(name.size() + 1);
  for (size_t k = 0; k < kExtensions.size(); ++k) {
    if (kExtensions[k] == ext) return k;
  }
  return std::nullopt;
}

// What the listing of a directory says of each candidate name in it.
enum class Listed : uint8_t { Absent, Regular, OtherFile, Unknown };

// The candidates that `dir` lists, or nothing when it cannot be listed (then every candidate
// is asked about on its own). One listing replaces a status query per candidate extension,
// which start-up feels; and where the listing shows the kind of an entry (a regular file, a
// FIFO, a directory), no status query is needed for it either.
std::optional<std::array<Listed, kExtensions.size()>> listCandidates(const std::string& dir,
                                                                     std::string_view name) {
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
  if (stream == nullptr) return std::nullopt;
  std::array<Listed, kExtensions.size()> listed{};
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::optional<size_t> k = extensionIndex(entry->d_name, name);
    if (!k) continue;
    switch (entry->d_type) {
      case DT_DIR:
        break;  // passed over, as the status query would show
      case DT_LNK:
      case DT_UNKNOWN:
        listed[*k] = Listed::Unknown;  // where a link leads, or what the file system did not say
        break;
      case DT_REG:
        listed[*k] = Listed::Regular;
        break;
      default:
        listed[*k] = Listed::OtherFile;  // a FIFO, a device: the reading refuses it
        break;
    }
  }
  return listed;
}

}  // namespace

std::optional<FoundFile> findSettingsFile(const std::vector<std::string>& dirs,
                                          const std::string& name) {
  std::string candidate;
  for (const std::string& dir : dirs) {
    const auto listed = listCandidates(dir, name);
    candidate.assign(dir).append("/").append(name).append(".");
    const size_t stem = candidate.size();
    for (size_t k = 0; k < kExtensions.size(); ++k) {
      const Listed kind = listed ? (*listed)[k] : Listed::Unknown;
      // What the directory does not list does not exist: no need to ask about it.
      if (kind == Listed::Absent) continue;
      candidate.resize(stem);
      candidate.append(kExtensions[k]);
      if (kind == Listed::Regular) return FoundFile{std::move(candidate), true};
      if (kind == Listed::OtherFile) return FoundFile{std::move(candidate), false};
      struct stat st;  // filled by the query
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        return FoundFile{std::move(candidate), false};
      }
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
  std::string absolute;
  if (dir.empty() || dir.front() != '/') {
    // Without a working directory (it was removed) the path stays relative but clean.
    if (char* cwd = ::getcwd(nullptr, 0)) {  // allocates: no limit on the path's length
      absolute.assign(cwd).append("/").append(dir);
      std::free(cwd);
      dir = absolute;
    }
  }
  if (dir.empty()) return ".";
  const bool rooted = dir.front() == '/';
  // Built element by element into its one buffer; a ".." takes back the element before it.
  std::string clean;
  clean.reserve(dir.size() + 1);
  if (rooted) clean += '/';
  const size_t root = clean.size();
  size_t named = 0;  // elements of `clean` after its leading ".." ones, which a ".." may take back
  while (!dir.empty()) {
    const size_t slash = dir.find('/');
    const std::string_view part = dir.substr(0, slash);
    dir = slash == std::string_view::npos ? std::string_view{} : dir.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (named > 0) {
        const size_t last = clean.rfind('/');
        clean.resize(last == std::string::npos || last < root ? root : last);
        --named;
        continue;
      }
      if (rooted) continue;  // nothing is above the root
    } else {
      ++named;
    }
    if (clean.size() > root) clean += '/';
    clean += part;
  }
  return clean.empty() ? "." : clean;
}

}  // namespace settings

#include "settings/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/file.h"
#include "base/io.h"
#include "base/utf8.h"
#include "text.h"

namespace settings {
namespace {

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

bool hasUpper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Some readers keep the file's case. Keys that become equal merge when both are tables (as
// "[App]" and "[app.sub]" would); otherwise the one later in byte order wins, since the file's
// order is no longer known here.
void lowerKeys(Value& node) {
  if (node.kind == Value::Kind::List) {
    for (Value& item : node.list) lowerKeys(item);
    return;
  }
  if (node.kind != Value::Kind::Table) return;
  bool needed = false;
  for (auto& [key, child] : node.table) {
    lowerKeys(child);
    needed = needed || hasUpper(key);
  }
  if (!needed) return;
  std::map<std::string, Value> lowered;
  for (auto& [key, child] : node.table) {
    auto [it, inserted] = lowered.try_emplace(lowerAscii(key));
    if (inserted) {
      it->second = std::move(child);
    } else {
      mergeInto(it->second, std::move(child));
    }
  }
  node.table = std::move(lowered);
}

// The environment value that overrides `key`, when it is set and not empty.
const char* environmentValue(std::string_view key) {
  const std::string name = upperAscii(key);
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Segment boundaries of a dotted key: segment k is key[starts[k], ends[k]).
struct Segments {
  std::vector<size_t> starts;
  std::vector<size_t> ends;
};

Segments splitKey(std::string_view key) {
  Segments s;
  size_t start = 0;
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i == key.size() || key[i] == '.') {
      s.starts.push_back(start);
      s.ends.push_back(i);
      start = i + 1;
    }
  }
  return s;
}

// Finds segments [first, end) of `key` below `node`. Longer dotted prefixes are tried first, so
// a file key that itself holds a "." (a JSON "a.b") answers to the request "a.b" as well.
const Value* findPath(const Value& node, std::string_view key, const Segments& segs, size_t first) {
  if (node.kind != Value::Kind::Table) return nullptr;
  const size_t count = segs.starts.size();
  for (size_t last = count; last > first; --last) {
    const std::string_view name =
        key.substr(segs.starts[first], segs.ends[last - 1] - segs.starts[first]);
    const auto it = node.table.find(std::string(name));
    if (it == node.table.end()) continue;
    if (last == count) return &it->second;
    if (const Value* found = findPath(it->second, key, segs, last)) return found;
  }
  return nullptr;
}

// True when a leading part of `key` names a value that is not a table: that value hides the
// longer key, so lower-priority sources must not answer for it either.
bool shadowed(const Value& root, std::string_view key, const Segments& segs) {
  const Value* node = &root;
  for (size_t k = 0; k + 1 < segs.starts.size(); ++k) {
    const auto it =
        node->table.find(std::string(key.substr(segs.starts[k], segs.ends[k] - segs.starts[k])));
    if (it == node->table.end()) return false;
    if (it->second.kind != Value::Kind::Table) return true;
    node = &it->second;
  }
  return false;
}

// Lays `top` over `base`: tables merge key by key, anything else in `top` replaces.
void overlay(Value& base, const Value& top) {
  for (const auto& [key, value] : top.table) {
    const auto it = base.table.find(key);
    if (it != base.table.end() && it->second.kind == Value::Kind::Table &&
        value.kind == Value::Kind::Table) {
      overlay(it->second, value);
    } else {
      base.table.insert_or_assign(key, value);
    }
  }
}

void applyEnvironment(Value& node, std::string& path) {
  for (auto& [key, value] : node.table) {
    const size_t mark = path.size();
    if (!path.empty()) path += '.';
    path += key;
    if (value.kind == Value::Kind::Table) {
      applyEnvironment(value, path);
    } else if (const char* env = environmentValue(path)) {
      value = Value::text(env);
    }
    path.resize(mark);
  }
}

// The text after the last "." of the final path element, as the search and the writer name
// formats; empty when there is none.
std::string_view extensionOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return path.substr(i);
  }
  return {};
}

using Reader = base::Result<Value> (*)(std::string_view);

Reader readerFor(std::string_view ext) {
  if (ext == "json") return readJson;
  if (ext == "toml") return readToml;
  if (ext == "yaml" || ext == "yml") return readYaml;
  if (ext == "properties" || ext == "props" || ext == "prop") return readProperties;
  if (ext == "hcl") return readHcl;
  if (ext == "dotenv" || ext == "env") return readDotenv;
  if (ext == "ini") return readIni;
  return nullptr;
}

// Reads a settings file whole. It must be a regular file: a FIFO or a device at a candidate path
// would block the program or feed it without end, so the open does not wait and anything else
// is an error.
base::Result<std::string> readRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return base::Error{"read " + path + ": not a regular file"};
  base::Fd fd(base::retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (fd.get() < 0) return base::sysError("open", path, errno);
  if (::fstat(fd.get(), &st) != 0) return base::sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return base::Error{"read " + path + ": not a regular file"};
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    return base::Error{"read " + path + ": file too large"};
  }
  std::string text;
  text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      // The file grew after the status query; keep going up to the limit.
      if (text.size() > kMaxFileBytes) return base::Error{"read " + path + ": file too large"};
      text.resize(std::min(text.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t n = base::retryOnEintr(
        [&] { return ::read(fd.get(), text.data() + used, text.size() - used); });
    if (n < 0) return base::sysError("read", path, errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return text;
}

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

bool isBareKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

void appendBasicString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t start = i;
      if (nextCodePoint(text, i) < 0) {
        // TOML text must be UTF-8: U+FFFD for each byte that starts no character, so that the
        // count of replacements shows how many bytes were lost.
        out += "\xEF\xBF\xBD";
        i = start + 1;
      } else {
        out.append(text.substr(start, i - start));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void appendKey(std::string& out, std::string_view key) {
  if (isBareKey(key)) {
    out += key;
  } else {
    appendBasicString(out, key);
  }
}

void appendValue(std::string& out, const Value& value);

// Leaves of a table as (dotted key for ordering, "key = value" text).
void collectLeaves(const Value& table, std::string& sortKey, std::string& tomlKey,
                   std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& [key, value] : table.table) {
    const size_t sortMark = sortKey.size();
    const size_t tomlMark = tomlKey.size();
    // Only the TOML key tells whether this is the first part: an empty key leaves the sort key
    // empty but is written as "".
    if (!tomlKey.empty()) {
      sortKey += '.';
      tomlKey += '.';
    }
    sortKey += key;
    appendKey(tomlKey, key);
    if (value.kind == Value::Kind::Table) {
      collectLeaves(value, sortKey, tomlKey, out);
    } else {
      std::string line = tomlKey;
      line += " = ";
      appendValue(line, value);
      out.emplace_back(sortKey, std::move(line));
    }
    sortKey.resize(sortMark);
    tomlKey.resize(tomlMark);
  }
}

void appendValue(std::string& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Scalar:
      appendBasicString(out, value.scalar);
      break;
    case Value::Kind::List: {
      out += '[';
      for (size_t i = 0; i < value.list.size(); ++i) {
        if (i > 0) out += ", ";
        appendValue(out, value.list[i]);
      }
      out += ']';
      break;
    }
    case Value::Kind::Table: {
      std::vector<std::pair<std::string, std::string>> leaves;
      std::string sortKey;
      std::string tomlKey;
      collectLeaves(value, sortKey, tomlKey, leaves);
      std::sort(leaves.begin(), leaves.end());
      out += '{';
      for (size_t i = 0; i < leaves.size(); ++i) {
        out += i > 0 ? ", " : " ";
        out += leaves[i].second;
      }
      out += leaves.empty() ? "}" : " }";
      break;
    }
  }
}

}  // namespace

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

std::string toTomlText(const Value& root) {
  std::vector<std::pair<std::string, std::string>> leaves;
  std::string sortKey;
  std::string tomlKey;
  collectLeaves(root, sortKey, tomlKey, leaves);
  std::sort(leaves.begin(), leaves.end());
  std::string text;
  for (const auto& leaf : leaves) {
    text += leaf.second;
    text += '\n';
  }
  return text;
}

void Store::setDefault(std::string_view key, std::string_view value) {
  setPath(defaults_, lowerAscii(key), Value::text(std::string(value)));
}

void Store::addSearchPath(std::string_view dir) {
  if (dir.empty()) return;
  searchPaths_.push_back(absoluteClean(dir));
}

void Store::setName(std::string_view name) {
  if (name.empty()) return;
  name_ = name;
  file_.clear();
}

void Store::setFile(std::string_view path) {
  if (!path.empty()) file_ = path;
}

void Store::enableEnvironment() { environment_ = true; }

base::Result<void> Store::writeIfAbsent(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return base::Error{"write " + path + ": settings file already exists"};
  }
  // Any other status failure (a permission problem) is left for the create to report.
  const std::string_view ext = extensionOf(path);
  if (ext != "toml") {
    return base::Error{"write " + path + ": unsupported settings file type \"" + std::string(ext) +
                       "\""};
  }
  Value effective = defaults_;
  overlay(effective, loaded_);
  if (environment_) {
    std::string keyPath;
    applyEnvironment(effective, keyPath);
  }
  const std::string text = toTomlText(effective);

  // Whole or absent: a half-written file would stand in the way of every later run.
  return base::createFileWhole(path, text, 0644);
}

base::Result<void> Store::read() {
  std::string path = file_;
  if (path.empty()) {
    for (const std::string& dir : searchPaths_) {
      const std::optional<std::vector<std::string>> listed = entriesStartingWith(dir, name_ + ".");
      for (const std::string_view ext : kExtensions) {
        std::string entry = name_;
        entry += '.';
        entry += ext;
        // What the directory does not list does not exist: no need to ask about it.
        if (listed && std::find(listed->begin(), listed->end(), entry) == listed->end()) continue;
        std::string candidate = dir + '/' + entry;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
          path = std::move(candidate);
          break;
        }
      }
      if (!path.empty()) break;
    }
    if (path.empty()) {
      std::string dirs;
      for (const std::string& dir : searchPaths_) {
        if (!dirs.empty()) dirs += ' ';
        dirs += dir;
      }
      return base::Error{"settings file \"" + name_ + "\" not found in [" + dirs + "]"};
    }
    file_ = path;
  }

  const std::string_view ext = extensionOf(path);
  const Reader reader = readerFor(ext);
  if (reader == nullptr) {
    return base::Error{"read " + path + ": unsupported settings file type \"" + std::string(ext) +
                       "\""};
  }
  auto text = readRegularFile(path);
  if (!text) return text.error();
  // No format we read allows these, and a reader that let one through would hand the program
  // keys or values it cannot show or write back.
  if (text->find('\0') != std::string::npos) {
    return base::Error{"read " + path + ": NUL byte in settings file"};
  }
  if (!base::isValidUtf8(*text))
    return base::Error{"read " + path + ": settings file is not UTF-8"};
  auto tree = reader(*text);
  if (!tree) return base::Error{"parse " + path + ": " + tree.error().message};
  if (tree->kind != Value::Kind::Table) {
    return base::Error{"parse " + path + ": top level is not a table"};
  }
  lowerKeys(*tree);
  loaded_ = std::move(*tree);
  return {};
}

std::string Store::fileInUse() const { return file_; }

std::string Store::getString(std::string_view key) const {
  const std::string lowered = lowerAscii(key);
  if (environment_) {
    if (const char* env = environmentValue(lowered)) return env;
  }
  const Segments segs = splitKey(lowered);
  for (const Value* source : {&loaded_, &defaults_}) {
    if (const Value* found = findPath(*source, lowered, segs, 0)) {
      return found->kind == Value::Kind::Scalar ? found->scalar : std::string();
    }
    if (shadowed(*source, lowered, segs)) return {};
  }
  return {};
}

Store& shared() {
  static Store store;
  return store;
}

}  // namespace settings

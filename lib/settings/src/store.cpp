#include "settings/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/file.h"
#include "base/io.h"
#include "environment.h"
#include "file_reading.h"
#include "search.h"
#include "settings/formats.h"
#include "settings/path.h"
#include "settings/toml_writer.h"
#include "text.h"

namespace settings {
namespace {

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
const Node* findPath(const Tree& tree, const Node& node, std::string_view key, const Segments& segs,
                     size_t first) {
  if (!node.isTable()) return nullptr;
  const size_t count = segs.starts.size();
  for (size_t last = count; last > first; --last) {
    const std::string_view name =
        key.substr(segs.starts[first], segs.ends[last - 1] - segs.starts[first]);
    const Node* entry = tree.find(node, name);
    if (entry == nullptr) continue;
    if (last == count) return entry;
    if (const Node* found = findPath(tree, *entry, key, segs, last)) return found;
  }
  return nullptr;
}

// True when a leading part of `key` names a value that is not a table: that value hides the
// longer key, so lower-priority sources must not answer for it either.
bool shadowed(const Tree& tree, std::string_view key, const Segments& segs) {
  const Node* node = &tree.root();
  for (size_t k = 0; k + 1 < segs.starts.size(); ++k) {
    const Node* entry = tree.find(*node, key.substr(segs.starts[k], segs.ends[k] - segs.starts[k]));
    if (entry == nullptr) return false;
    if (!entry->isTable()) return true;
    node = entry;
  }
  return false;
}

// The texts of `parts` one after the other, put together in one allocation: an error that
// every ordinary start-up meets (the first settings file is there already) is made on every
// run, and nobody reads it.
std::string joined(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text.append(part);
  return text;
}

}  // namespace

void Store::setDefault(std::string_view key, std::string_view value) {
  // The program's own defaults are few; no file's limit applies to them.
  Budget unbounded(SIZE_MAX);
  setPath(defaults_, key, value, unbounded);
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
    return base::Error{joined({"write ", path, ": settings file already exists"})};
  }
  // Any other status failure (a permission problem) is left for the create to report.
  const std::string_view ext = extensionOf(path);
  if (ext != "toml") {
    return base::Error{"write " + path + ": unsupported settings file type \"" + std::string(ext) +
                       "\""};
  }
  Tree effective;
  effective.merge(effective.root(), defaults_, defaults_.root());
  if (loaded_) effective.merge(effective.root(), *loaded_, loaded_->root());
  if (environment_) applyEnvironment(effective);
  const std::string text = toTomlText(effective);

  // Whole or absent: a half-written file would stand in the way of every later run.
  return base::createFileWhole(path, text, 0644);
}

base::Result<void> Store::read() {
  bool listedRegular = false;
  if (file_.empty()) {
    std::optional<FoundFile> found = findSettingsFile(searchPaths_, name_);
    if (!found) {
      // Made on every run without a file of the user's: in one allocation.
      constexpr std::string_view kHead = "settings file \"";
      constexpr std::string_view kMiddle = "\" not found in [";
      size_t size = kHead.size() + name_.size() + kMiddle.size() + searchPaths_.size() + 1;
      for (const std::string& dir : searchPaths_) size += dir.size();
      std::string message;
      message.reserve(size);
      message.append(kHead).append(name_).append(kMiddle);
      for (size_t i = 0; i < searchPaths_.size(); ++i) {
        if (i > 0) message += ' ';
        message += searchPaths_[i];
      }
      message += ']';
      return base::Error{std::move(message)};
    }
    file_ = std::move(found->path);
    listedRegular = found->listedRegular;
  }
  const std::string& path = file_;
  const std::string_view ext = extensionOf(path);
  const Format* format = formatFor(ext);
  if (format == nullptr) {
    return base::Error{"read " + path + ": unsupported settings file type \"" + std::string(ext) +
                       "\""};
  }
  auto text = readRegularFile(path, listedRegular);
  if (!text) return text.error();
  // The tree shares the file's bytes: its texts point into them wherever the file spells them
  // as they are.
  const auto bytes = std::make_shared<const std::string>(std::move(*text));
  auto tree = parseText(*format, *bytes, bytes);
  if (!tree) return base::Error{"parse " + path + ": " + tree.error().message};
  loaded_.emplace(std::move(*tree));
  return {};
}

const std::string& Store::fileInUse() const { return file_; }

std::string Store::getString(std::string_view key) const {
  const std::string lowered = lowerAscii(key);
  if (environment_) {
    if (const char* env = environmentValue(lowered)) return env;
  }
  const Segments segs = splitKey(lowered);
  for (const Tree* source : {loaded_ ? &*loaded_ : nullptr, &defaults_}) {
    if (source == nullptr) continue;
    if (const Node* found = findPath(*source, source->root(), lowered, segs, 0)) {
      return std::string(found->text());
    }
    if (shadowed(*source, lowered, segs)) return {};
  }
  return {};
}

Store& shared() {
  // Never destroyed: it lives until the process ends, and taking its trees apart at exit would
  // only cost time. Anything it holds stays reachable from here, so no leak check counts it.
  alignas(Store) static unsigned char place[sizeof(Store)];
  static Store* const store = new (place) Store;
  return *store;
}

}  // namespace settings

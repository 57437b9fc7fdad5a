// The per-user directory tree: <home>/.mirth-lantern with logs, hosts and config.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/io.h"
#include "base/result.h"
#include "cmd/cmd.h"
#include "home/home.h"

namespace cmd {
namespace {

void printLine(const std::string& text) { base::writeAll(1, text + "\n"); }

// Only absence leads to creation: whatever else is in the way, or a query that fails for
// another reason, is left for the later users of the tree to meet.
bool isAbsent(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// mkdir with every missing parent, like `mkdir -p`.
base::Result<void> makeDirectories(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::sysError("mkdir", path, ENOTDIR);
  }
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};  // "/" or "//"
  size_t slash = path.find_last_of('/', end);
  if (slash != std::string::npos && slash > 0) {
    size_t parentEnd = path.find_last_not_of('/', slash);
    if (parentEnd != std::string::npos) {
      if (auto parent = makeDirectories(path.substr(0, parentEnd + 1)); !parent.ok()) return parent;
    }
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Someone else made it meanwhile, or the path names it with a trailing "/".
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return base::sysError("mkdir", path, err);
  }
  return {};
}

}  // namespace

void createConfigDirectory(const std::string& path) {
  if (auto made = makeDirectories(path); !made.ok()) {
    printLine("error occurred writing config files, may not have correct permissions");
    printLine(made.error().message);
    std::exit(1);
  }
}

void directoryInit() {
  auto home = home::dir();
  if (!home.ok()) {
    printLine(home.error().message);
    std::exit(1);
  }
  const std::string base = *home + "/" + configHome;
  if (isAbsent(base)) createConfigDirectory(base);
  for (const std::string* name : {&logsDirectory, &hostsDirectory, &configDirectory}) {
    const std::string path = base + "/" + *name;
    if (isAbsent(path)) createConfigDirectory(path);
  }
}

}  // namespace cmd

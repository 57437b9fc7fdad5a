// The per-user directory tree: <home>/.mirth-lantern with logs, hosts and config.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/file.h"
#include "base/io.h"
#include "base/result.h"
#include "cmd/cmd.h"
#include "home/home.h"

namespace cmd {
namespace {

// Only absence leads to creation: whatever else is in the way, or a query that fails for
// another reason, is left for the later users of the tree to meet.
bool isAbsent(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

void createConfigDirectory(const std::string& path) {
  // Through links that the user running us or root owns, never through another user's: root
  // with a user's HOME must not be led into making directories where that user may not.
  if (auto made = base::makeDirectories(path, 0755); !made.ok()) {
    base::printLine("error occurred writing config files, may not have correct permissions");
    base::printLine(made.error().message);
    std::exit(1);
  }
}

void directoryInit() {
  auto home = home::dir();
  if (!home.ok()) {
    base::printLine(home.error().message);
    std::exit(1);
  }
  // One buffer for the four paths: the top of the tree, then each subdirectory in turn.
  std::string path = std::move(*home);
  path.reserve(path.size() + 2 + configHome.size() +
               std::max({logsDirectory.size(), hostsDirectory.size(), configDirectory.size()}));
  path.append("/").append(configHome);
  if (isAbsent(path)) createConfigDirectory(path);
  const size_t top = path.size();
  for (const std::string* name : {&logsDirectory, &hostsDirectory, &configDirectory}) {
    path.resize(top);
    path.append("/").append(*name);
    if (isAbsent(path)) createConfigDirectory(path);
  }
}

}  // namespace cmd

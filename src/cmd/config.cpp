// The settings bootstrap: the directory tree, then the process-wide settings store with its
// defaults, the environment, a first settings file and the user's own one.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "base/io.h"
#include "base/result.h"
#include "cmd/cmd.h"
#include "home/home.h"
#include "settings/store.h"

namespace cmd {
void initConfig() {
  directoryInit();

  auto home = home::dir();
  if (!home) {
    base::printLine(home.error().message);
    std::exit(1);
  }

  settings::Store& store = settings::shared();
  if (!cfgFile.empty()) {
    // An explicit file stands alone: no defaults, no environment, nothing written or read.
    store.setFile(cfgFile);
    return;
  }

  // One buffer for both paths: the directory searched, then the first settings file in it.
  constexpr std::string_view kFirstFile = "config.toml";
  std::string path = std::move(*home);
  path.reserve(path.size() + 3 + configHome.size() + configDirectory.size() + kFirstFile.size());
  path.append("/").append(configHome).append("/").append(configDirectory).append("/");
  store.addSearchPath(path);
  store.setName(".config");
  registerSettings(store);
  store.enableEnvironment();

  // A file that already exists, or that cannot be written, is no concern of this run.
  (void)store.writeIfAbsent(path.append(kFirstFile));

  if (!store.read()) return;  // no settings file of the user's, or one that does not parse
  base::printLine("Using config file: ", store.fileInUse());
}

}  // namespace cmd

// The settings bootstrap: the directory tree, then the process-wide settings store with its
// defaults, the environment, a first settings file and the user's own one.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/io.h"
#include "base/result.h"
#include "cmd/cmd.h"
#include "home/home.h"
#include "settings/store.h"

namespace cmd {
void initConfig() {
  directoryInit();

  const auto home = home::dir();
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

  const std::string configPath = *home + "/" + configHome + "/" + configDirectory;
  store.addSearchPath(configPath + "/");
  store.setName(".config");
  registerSettings(store);
  store.enableEnvironment();

  // A file that already exists, or that cannot be written, is no concern of this run.
  (void)store.writeIfAbsent(configPath + "/config.toml");

  if (!store.read()) return;  // no settings file of the user's, or one that does not parse
  base::printLine("Using config file: ", store.fileInUse());
}

}  // namespace cmd

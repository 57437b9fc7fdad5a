// The load command.

#include "cli/command.h"
#include "cmd/cmd.h"

namespace cmd {
namespace {

void runLoad(cli::Command& command, const std::vector<std::string>&) {
  command.out().write("load called\n");
}

}  // namespace

// Constant initialization makes the record ready before any dynamic initializer runs, so
// initLoadCommand cannot meet it half built.
constinit cli::Command loadCmd{"load", "A brief description of your command", kSubcommandLong,
                               runLoad};

void initLoadCommand() { rootCmd.addCommand(loadCmd); }

}  // namespace cmd

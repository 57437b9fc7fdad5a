// The add command: the database definition form.

#include "cli/command.h"
#include "cmd/cmd.h"

namespace cmd {
namespace {

void runAdd(cli::Command&, const std::vector<std::string>&) { loadForm(); }

}  // namespace

constinit cli::Command addCmd{"add", "A brief description of your command", kSubcommandLong,
                              runAdd};

void initAddCommand() { rootCmd.addCommand(addCmd); }

}  // namespace cmd

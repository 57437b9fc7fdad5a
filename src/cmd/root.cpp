// The root command, its flags, and Execute, which builds the tree and runs it.

#include <signal.h>

#include <cstdlib>
#include <string>

#include "cli/command.h"
#include "cmd/cmd.h"

namespace cmd {
namespace {

constexpr std::string_view kRootLong =
    "A longer description that spans multiple lines and likely contains\n"
    "examples and usage of using your application. For example:\n"
    "\n"
    "The cli layer is a library of commands and flags for command-line programs.\n"
    "This application is a tool that generates the files needed\n"
    "to quickly create a new application on the cli layer.";

// Nothing to do: being caught is the point (see surviveFailedWrites).
void onFailedWrite(int) {}

// Standard output may be a pipe whose reader has gone (`mirth-lantern add | true`), or a file
// that a size limit stops (`ulimit -f`). The default actions of SIGPIPE and SIGXFSZ would end
// the process at the first line printed, between one log entry of the form's result and the
// next; instead such a write fails (EPIPE, EFBIG) and is passed over like any output nobody
// reads, and the command finishes its work. Caught rather than ignored, because an ignored
// signal would be inherited by the helper programs we run, while a caught one goes back to the
// default for them at exec.
void surviveFailedWrites() {
  struct sigaction action {};
  action.sa_handler = onFailedWrite;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGPIPE, SIGXFSZ}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

// Not constinit: clang 14 cannot evaluate libstdc++'s string constructor at compile time. An
// empty string is a constant initializer all the same, so nothing runs at start-up for it.
std::string cfgFile;

constinit cli::Command rootCmd{"mirth-lantern", "A brief description of your application",
                               kRootLong};

void initRootCommand() {
  cli::onInitialize(initConfig);
  rootCmd.persistentFlags().addText("config", &cfgFile, "",
                                    "config file (default is $HOME/.mirth-lantern.toml)");
  // Accepted and stored, never read.
  rootCmd.localFlags().addBool("toggle", 't', false, "Help message for toggle");
}

void Execute(int argc, char** argv) {
  surviveFailedWrites();
  // The tree is built here, in a fixed order, rather than by static constructors whose order
  // across files nobody controls.
  initAddCommand();
  initLoadCommand();
  initRootCommand();
  base::Result<void> result = rootCmd.execute(argc, argv);
  if (!result.ok()) {
    cli::standardOutput().write(result.error().message + "\n");
    std::exit(1);
  }
}

}  // namespace cmd

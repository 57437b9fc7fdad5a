#pragma once
// The program's command tree and bootstrap: the records, the flag variables, the per-user
// directory tree and the steps that run before a command.

#include <string>
#include <string_view>

#include "cmd/settings_table.h"

namespace cli {
class Command;
}

namespace cmd {

/// The command records: the root and its subcommands add and load.
extern cli::Command rootCmd;
extern cli::Command addCmd;
extern cli::Command loadCmd;

/// The long description that add and load share (the root's breaks its first line earlier).
inline constexpr std::string_view kSubcommandLong =
    "A longer description that spans multiple lines and likely contains examples\n"
    "and usage of using your command. For example:\n"
    "\n"
    "The cli layer is a library of commands and flags for command-line programs.\n"
    "This application is a tool that generates the files needed\n"
    "to quickly create a new application on the cli layer.";

/// The steps that build the command tree, run by Execute in this order before anything else:
/// attach add, attach load, then the root's initializer and flags.
void initAddCommand();
void initLoadCommand();
void initRootCommand();

/// The value of --config; empty unless the flag was given a value.
extern std::string cfgFile;

/// Builds the command tree and runs it on the process arguments; on a command-line error
/// prints the error on standard output and exits with status 1.
void Execute(int argc, char** argv);

/// The one initializer: the directory tree, then the settings store.
void initConfig();

/// Makes sure <home>/.mirth-lantern and its logs, hosts and config subdirectories exist;
/// exits with status 1 when the home directory is unknown or a directory cannot be created.
void directoryInit();

/// Creates `path` with every missing parent (mode 0755); on failure prints the two-line error
/// and exits with status 1.
void createConfigDirectory(const std::string& path);

/// The work of `add`: the database definition form, then its result collection.
void loadForm();

}  // namespace cmd

#pragma once
// The program's command tree and bootstrap: the records, the flag variables, the per-user
// directory tree and the steps that run before a command.

#include <string>

namespace cmd {

/// Names of the per-user directory tree, relative to the home directory and to each other.
inline const std::string configHome = ".mirth-lantern";
inline const std::string logsDirectory = "logs";
inline const std::string hostsDirectory = "hosts";
inline const std::string configDirectory = "config";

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

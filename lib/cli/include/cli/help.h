#pragma once
// Every text the command-line layer shows a user: help and usage, error messages and reports,
// and the descriptions of the layer's own help command and help flag. Separate from the model,
// which says what happened, so the wording and layout live in one place.

#include <string>
#include <string_view>
#include <vector>

namespace cli {

class Command;
struct FlagError;
struct UnknownCommand;

/// The long (or short) description without trailing white space and an empty line, then the usage
/// block.
std::string helpText(const Command& command);
/// "Usage:", the command list, "Flags:", "Global Flags:" and the closing hint; ends with a line
/// feed.
std::string usageText(const Command& command);

/// "unknown command \"ad\" for \"prog\"", then "\n\nDid you mean this?\n" and a tab-indented
/// line per suggestion when there are any.
std::string errorMessage(const UnknownCommand& unknown);
/// "unknown flag: --x", "unknown shorthand flag: 'x' in -xy", "flag needs an argument: --config",
/// "bad flag syntax: ---x" or "invalid argument \"x\" for \"-t, --toggle\" flag: <reason>".
std::string errorMessage(const FlagError& error);
/// For the error stream: "Error: ", the message, and the hint to run the root's --help.
std::string errorReport(const UnknownCommand& unknown);
/// For the error stream: "Error: ", the message, the usage of `command` and an empty line.
std::string errorReport(const FlagError& error, const Command& command);
/// For the error stream: "Unknown help topic " and `words` as a list, then the usage of `root`.
std::string unknownTopicReport(const std::vector<std::string>& words, const Command& root);

/// The usage line and short description of the help command that execution adds to a tree.
inline constexpr std::string_view kHelpCommandUse = "help [command]";
inline constexpr std::string_view kHelpCommandShort = "Help about any command";
/// Its long description, which names the root.
std::string helpCommandLong(const Command& root);
/// The help text of the help flag: "help for " and the command's name.
std::string helpFlagHelp(const Command& command);

}  // namespace cli

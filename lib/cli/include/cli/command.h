#pragma once
// The command tree: commands with subcommands and flags, resolved and parsed from argv, with
// generated help and errors. A subcommand is the same type as the root.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/flag.h"
#include "cli/output.h"

namespace cli {

class Command;

/// What a command does; receives the selected command and the words left after flag parsing.
using RunFn = void (*)(Command& command, const std::vector<std::string>& args);
/// Runs before every run function, in registration order.
using InitFn = void (*)();

/// A word that names none of the subcommands of a root that groups them.
struct UnknownCommand {
  std::string word;
  const Command* command = nullptr;  ///< the root the word was looked up in
  /// Names of subcommands close to the word (see Command::suggestionsFor).
  std::vector<std::string> suggestions;
};

/// The answer of Command::completions that asks the shell to complete a file name itself.
inline constexpr std::string_view kCompleteFileNames = ":files";

/// The outcome of resolving argv against the tree: the selected command and the arguments with
/// the command words taken out, or the word that named no command.
struct Resolution {
  Command* command = nullptr;  ///< nullptr when `unknown` is set
  std::vector<std::string> args;
  std::optional<UnknownCommand> unknown;
  bool ok() const { return !unknown.has_value(); }
};

/// Why parsing the flags of a command stopped. The words are kept as typed; help.h turns them
/// into the message a user reads.
struct FlagError {
  enum class Kind {
    kUnknownFlag,       ///< a long name the command lacks
    kUnknownShorthand,  ///< `letter` is no shorthand of the command
    kMissingValue,      ///< a text flag ended the command line
    kBadSyntax,         ///< a word that begins with "---" or "--="
    kInvalidValue,      ///< a value that does not convert for `flag`
  };
  Kind kind = Kind::kBadSyntax;
  /// kUnknownFlag: the long name without "--" and value. kUnknownShorthand, and kMissingValue of
  /// a shorthand: the letters of the word from `letter` on. kMissingValue of a long flag and
  /// kBadSyntax: the whole word. kInvalidValue: the value.
  std::string word;
  char letter = 0;             ///< the shorthand concerned; 0 for a long flag
  const Flag* flag = nullptr;  ///< kInvalidValue: the flag
  std::string reason;          ///< kInvalidValue: the conversion's error text
};

/// The outcome of parsing flags: the positional words, or the error that stopped it.
struct ParsedFlags {
  std::vector<std::string> positional;
  std::optional<FlagError> error;
  bool ok() const { return !error.has_value(); }
};

/// One command record. Records are meant to be static data: the constructor is constexpr and
/// keeps views of its texts, which must outlive the command (string literals do). Commands are
/// neither copied nor moved, since parents and children point at each other.
class Command {
 public:
  /// `use` is the usage line; its first word is the command's name ("help [command]" -> "help").
  /// Without a run function the command only groups subcommands and shows its help.
  constexpr Command(std::string_view use, std::string_view shortText, std::string_view longText,
                    RunFn run = nullptr) noexcept
      : use_(use), short_(shortText), long_(longText), run_(run) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  std::string_view use() const { return use_; }
  /// The first word of the usage line.
  std::string_view name() const { return use_.substr(0, use_.find(' ')); }
  std::string_view shortText() const { return short_; }
  std::string_view longText() const { return long_; }
  bool runnable() const { return run_ != nullptr; }

  /// Attaches `child` (not owned; it must outlive this command). A command has one parent.
  void addCommand(Command& child);
  Command* parent() const { return parent_; }
  Command& root();
  /// The names from the root down, separated by spaces ("mirth-lantern add").
  std::string path() const;
  /// The subcommands in the order they were attached.
  const std::vector<Command*>& commands() const { return children_; }
  /// The subcommand named exactly `name` (hidden ones included), or nullptr.
  Command* findCommand(std::string_view name) const;

  /// A hidden command is resolved and run like any other, but is listed in no help and offered
  /// in no suggestion (for machinery such as shell completion).
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool hidden() const { return hidden_; }
  /// Listed in help and offered as a suggestion: not hidden, and runnable or grouping listed
  /// commands. The layer's own help command is listed but never suggested.
  bool available() const;
  bool hasAvailableSubcommands() const;
  /// The subcommands that help lists, in byte order of their names.
  std::vector<const Command*> listedCommands() const;
  /// Names of available subcommands (not the help command) within edit distance 2 of `typed` or
  /// starting with it, compared in ASCII lower case, in byte order.
  std::vector<std::string> suggestionsFor(std::string_view typed) const;
  /// True for the help command that execution adds under the root.
  bool isHelpCommand() const { return isHelp_; }

  /// Flags that this command and its descendants accept.
  FlagSet& persistentFlags() { return persistent_; }
  /// Flags that only this command accepts.
  FlagSet& localFlags() { return local_; }
  /// Looks a flag up as parsing sees it: own local, own persistent, then each ancestor's
  /// persistent flags.
  Flag* findFlag(std::string_view name) const;
  Flag* findShorthand(char letter) const;
  /// What help lists under "Flags:" (own local and persistent) and under "Global Flags:"
  /// (ancestors' persistent flags not shadowed), each in byte order of the long names.
  std::vector<const Flag*> ownFlags() const;
  std::vector<const Flag*> inheritedFlags() const;
  bool hasFlags() const;
  /// Adds the boolean --help (-h unless the letter is taken) when no flag is named "help".
  void attachHelpFlag();

  /// Redirects the layer's output for the whole tree (set it on the root). Defaults to file
  /// descriptors 1 and 2.
  void setOutput(Output& out, Output& err);
  Output& out();
  Output& err();

  /// Resolves the command named by the leading non-flag words, starting here. Fails with the
  /// unknown word when this is a root with subcommands and a word names none of them.
  Resolution resolve(const std::vector<std::string>& args);
  /// Parses `args` against the flags this command accepts; returns the positional words.
  ParsedFlags parseFlags(const std::vector<std::string>& args);

  /// Runs the tree from its root: adds the help command, resolves, parses, shows help or runs the
  /// initializers and the run function. Errors are printed on the error output and returned.
  base::Result<void> execute(const std::vector<std::string>& args);
  /// Shell completion: the candidates for the last of `words` (the word being typed, possibly
  /// empty) after the words before it, one per line: the listed subcommands (after "help", those
  /// of the command the words after it name), the flags of the command those words select when
  /// the word starts with "-", or, for the value of a text flag (the word after it, or the text
  /// behind "=" in "--config=..."), the one line kCompleteFileNames. Runs no initializer.
  std::string completions(const std::vector<std::string>& words);

  /// The same on a process's arguments, without the program name argv[0].
  base::Result<void> execute(int argc, char** argv);

 private:
  void addHelpCommand();
  Command* findHelpCommand() const;

  std::string_view use_;
  std::string_view short_;
  std::string_view long_;
  RunFn run_;
  Command* parent_ = nullptr;
  std::vector<Command*> children_;
  FlagSet persistent_;
  FlagSet local_;
  bool hidden_ = false;
  bool isHelp_ = false;
  Output* out_ = nullptr;
  Output* err_ = nullptr;
  std::unique_ptr<Command> helpCommand_;  // owned by the root once execution adds it
  // Storage for a long text built at run time; behind a pointer so that the record stays
  // constant-initialisable with clang 14, whose constant evaluator rejects libstdc++'s string.
  std::unique_ptr<std::string> ownedLong_;
};

/// Registers `init` in the process-wide list that runs before every run function.
void onInitialize(InitFn init);
/// Empties that list (tests).
void clearInitializers();

}  // namespace cli

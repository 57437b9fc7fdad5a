/*
 * Builds the text users read about commands and flags: usage, help pages and error reports.
 * Everything is returned as a string, and printing is left to the caller. usageText() is the
 * shared core: helpText() puts a description before it, while the reports for flag errors and
 * unknown help topics put a message there. Its flag sections come from flagLines(), which joins
 * flagEntry() and flagHelp() for each flag.
 */
#include "cli/help.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/quote.h"

namespace cli {
namespace {

// Layout of the generated text.
constexpr std::string_view kIndent = "  ";
constexpr std::size_t kMinNameWidth = 11;  // command names are padded to at least this width
constexpr std::size_t kNameGap = 1;        // between the name field and the short description
constexpr std::size_t kFlagGap = 3;        // between the longest flag entry and its help text

// Plain comparisons do not depend on the locale and accept a negative char, which std::isspace
// does not.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

/// Appends the names of a flag as errors show them: "-t, --toggle", or "--config" without a
/// shorthand.
void appendFlagNames(std::string& out, const Flag& flag) {
  if (flag.shorthand != 0) {
    out += '-';
    out += flag.shorthand;
    out += std::string_view(", ");
  }
  out += std::string_view("--");
  out += flag.name;
}

std::string flagNames(const Flag& flag) {
  std::string names;
  appendFlagNames(names, flag);
  return names;
}

/// "  -h, --help" or "      --config string": the long names line up whether or not a
/// shorthand stands before them.
std::string flagEntry(const Flag& flag) {
  // "-t, " fills four columns, so an entry without a shorthand is indented by 2 + 4 = 6.
  std::string entry(flag.shorthand != 0 ? 2 : 6, ' ');
  appendFlagNames(entry, flag);
  if (flag.kind == FlagKind::kText) entry += std::string_view(" string");
  return entry;
}

std::string flagHelp(const Flag& flag) {
  std::string help = flag.help;
  // An empty text default and a false bool default are not mentioned.
  if (flag.kind == FlagKind::kText && !flag.defaultText.empty()) {
    help += " (default " + quote(flag.defaultText) + ")";
  } else if (flag.kind == FlagKind::kBool && flag.defaultBool) {
    help += " (default true)";
  }
  return help;
}

/// One section of flag lines, help texts aligned, without trailing white space.
std::string flagLines(const std::vector<const Flag*>& flags) {
  std::vector<std::string> entries;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    entries.push_back(flagEntry(*f));
    width = std::max(width, entries.back().size());
  }
  std::string out;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    out += entries[i];
    // Width is the longest entry, so the count never drops below kFlagGap. With "  -h, --help"
    // (12) and "      --config string" (21), the padding is 12 and 3, and both help texts start
    // after 24 characters.
    out.append(width + kFlagGap - entries[i].size(), ' ');
    out += flagHelp(*flags[i]);
    out += '\n';
  }
  // This also drops the last line break; usageText() adds its own before whatever follows.
  return std::string(trimRight(out));
}

std::string useLine(const Command& command) {
  // The parent's path comes first because use() supplies this command's own part. A command
  // without a parent starts with use() directly.
  std::string line = command.parent() != nullptr ? command.parent()->path() + " " : std::string();
  line += command.use();
  if (command.hasFlags() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

/// "'x' in -xy": the letter, and the word from that letter on.
std::string shorthandIn(const FlagError& error) {
  // The word must come without its dash, since the dash is added here.
  return quoteChar(static_cast<unsigned char>(error.letter)) + " in -" + error.word;
}

}  // namespace

// Each section brings the line breaks before it rather than after it, so a section that is left
// out leaves no gap. One line break closes the text.
std::string usageText(const Command& command) {
  std::string out = "Usage:";
  bool grouping = command.hasAvailableSubcommands();
  if (command.runnable()) {
    out += "\n";
    out += kIndent;
    out += useLine(command);
  }
  if (grouping) {
    out += "\n";
    out += kIndent;
    out += command.path() + " [command]";

    std::vector<const Command*> listed = command.listedCommands();
    std::size_t width = kMinNameWidth;
    // Names shorter than the minimum still get the full field: with width 11, a name of 4 is
    // followed by 11 - 4 + 1 = 8 spaces. A longest name of 14 widens the field to 14 and gets a
    // single space.
    for (const Command* c : listed) width = std::max(width, c->name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* c : listed) {
      out += "\n";
      out += kIndent;
      out += c->name();
      out.append(width - c->name().size() + kNameGap, ' ');
      out += c->shortText();
    }
  }
  if (std::vector<const Flag*> own = command.ownFlags(); !own.empty()) {
    out += "\n\nFlags:\n" + flagLines(own);
  }
  if (std::vector<const Flag*> inherited = command.inheritedFlags(); !inherited.empty()) {
    out += "\n\nGlobal Flags:\n" + flagLines(inherited);
  }
  if (grouping) {
    out +=
        "\n\nUse \"" + command.path() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

// With suggestions the message ends in a line break, without them it does not. In errorReport()
// this puts a blank line between the suggestions and the "Run" hint.
std::string errorMessage(const UnknownCommand& unknown) {
  std::string message =
      "unknown command " + quote(unknown.word) + " for " + quote(unknown.command->path());
  if (!unknown.suggestions.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const std::string& s : unknown.suggestions) message += "\t" + s + "\n";
  }
  return message;
}

std::string errorMessage(const FlagError& error) {
  switch (error.kind) {
    case FlagError::Kind::kUnknownFlag:
      return "unknown flag: --" + error.word;
    case FlagError::Kind::kUnknownShorthand:
      return "unknown shorthand flag: " + shorthandIn(error);
    case FlagError::Kind::kMissingValue:
      // A nonzero letter selects the shorthand form; otherwise the word is shown unchanged, with
      // no dashes added.
      return "flag needs an argument: " + (error.letter != 0 ? shorthandIn(error) : error.word);
    case FlagError::Kind::kBadSyntax:
      return "bad flag syntax: " + error.word;
    case FlagError::Kind::kInvalidValue:
      // The flag pointer is read for this kind alone, and must not be null here.
      return "invalid argument " + quote(error.word) + " for " + quote(flagNames(*error.flag)) +
             " flag: " + error.reason;
  }
  return {};
}

std::string errorReport(const UnknownCommand& unknown) {
  return "Error: " + errorMessage(unknown) + "\nRun '" + unknown.command->path() +
         " --help' for usage.\n";
}

std::string errorReport(const FlagError& error, const Command& command) {
  // The usage text already ends in a line break, so the extra one leaves a blank line after the
  // report.
  return "Error: " + errorMessage(error) + "\n" + usageText(command) + "\n";
}

std::string unknownTopicReport(const std::vector<std::string>& words, const Command& root) {
  // The usage shown is that of the root command, and the words appear as a bracketed list.
  return "Unknown help topic " + quoteList(words) + "\n" + usageText(root);
}

std::string helpCommandLong(const Command& root) {
  constexpr std::string_view kHead =
      "Help provides help for any command in the application.\nSimply type ";
  constexpr std::string_view kTail = " help [path to command] for full details.";
  // Built on every run, the one for `load` included: one allocation, not one per piece.
  std::string text;
  text.reserve(kHead.size() + root.name().size() + kTail.size());
  text += kHead;
  text += root.name();
  text += kTail;
  return text;
}

std::string helpFlagHelp(const Command& command) {
  std::string help = "help for ";
  help += command.name().empty() ? std::string_view("this command") : command.name();
  return help;
}

std::string helpText(const Command& command) {
  std::string out;
  // The long text wins, and the short one stands in when it is empty. If both are empty, no blank
  // lines are written before the usage.
  std::string_view description =
      command.longText().empty() ? command.shortText() : command.longText();
  if (!description.empty()) {
    out += trimRight(description);
    out += "\n\n";
  }
  // A command that cannot run and has no subcommands gets its description alone.
  if (command.runnable() || !command.commands().empty()) out += usageText(command);
  return out;
}

}  // namespace cli

#include "cli/command.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "cli/help.h"
#include "cli/quote.h"

namespace cli {
namespace {

constexpr std::size_t kSuggestionDistance = 2;

std::vector<InitFn>& initializers() {
  static constinit std::vector<InitFn> list;
  return list;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool byName(const Command* a, const Command* b) { return a->name() < b->name(); }

/// Index of the first word that is neither a flag nor a flag's value, judged by the flags
/// `command` knows now. A flag the command lacks is taken to want a value, so an unknown flag
/// never turns its value into a command word.
std::optional<std::size_t> candidateIndex(const Command& command,
                                          const std::vector<std::string>& args) {
  std::size_t n = args.size();
  for (std::size_t i = 0; i < n;) {
    std::string_view s = args[i++];
    if (s == "--") return std::nullopt;
    bool takesValue = false;
    if (startsWith(s, "--") && s.find('=') == std::string_view::npos) {
      const Flag* flag = command.findFlag(s.substr(2));
      takesValue = flag == nullptr || flag->kind != FlagKind::kBool;
    } else if (s.size() == 2 && s[0] == '-') {
      const Flag* flag = command.findShorthand(s[1]);
      takesValue = flag == nullptr || flag->kind != FlagKind::kBool;
    } else if (!s.empty() && s[0] != '-') {
      return i - 1;
    }
    if (takesValue) {
      // With at most one word left, that word is the value and nothing can follow it.
      if (n - i <= 1) return std::nullopt;
      ++i;
    }
  }
  return std::nullopt;
}

/// The help command's run function: help for the command its words name, from the root.
void runHelp(Command& self, const std::vector<std::string>& args) {
  Command& root = self.root();
  base::Result<Resolution> found = root.resolve(args);
  if (!found.ok()) {
    root.err().write("Unknown help topic " + quoteList(args) + "\n" + usageText(root));
    return;
  }
  Command& topic = *found->command;
  topic.attachHelpFlag();
  root.out().write(helpText(topic));
}

}  // namespace

Command::~Command() = default;

std::string_view Command::name() const { return use_.substr(0, use_.find(' ')); }

void Command::addCommand(Command& child) {
  if (&child == this || child.parent_ != nullptr) {
    throw std::invalid_argument("command attached twice: " + std::string(child.name()));
  }
  child.parent_ = this;
  children_.push_back(&child);
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

std::string Command::path() const {
  std::string p = parent_ != nullptr ? parent_->path() + " " : std::string();
  p += name();
  return p;
}

Command* Command::findCommand(std::string_view name) const {
  for (Command* child : children_) {
    if (child->name() == name) return child;
  }
  return nullptr;
}

bool Command::available() const {
  if (hidden_ || isHelp_) return false;
  return runnable() || hasAvailableSubcommands();
}

bool Command::hasAvailableSubcommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const Command* c) { return c->available(); });
}

std::vector<const Command*> Command::listedCommands() const {
  std::vector<const Command*> listed;
  for (const Command* child : children_) {
    if (child->available() || child->isHelp_) listed.push_back(child);
  }
  std::sort(listed.begin(), listed.end(), byName);
  return listed;
}

std::vector<std::string> Command::suggestionsFor(std::string_view typed) const {
  std::vector<const Command*> sorted(children_.begin(), children_.end());
  std::sort(sorted.begin(), sorted.end(), byName);
  std::string lowerTyped = asciiLower(typed);
  std::vector<std::string> names;
  for (const Command* child : sorted) {
    if (!child->available()) continue;
    std::string lowerName = asciiLower(child->name());
    if (startsWith(lowerName, lowerTyped) ||
        editDistance(lowerTyped, lowerName) <= kSuggestionDistance) {
      names.emplace_back(child->name());
    }
  }
  return names;
}

Flag* Command::findFlag(std::string_view name) const {
  if (Flag* f = local_.find(name)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.find(name)) return f;
  }
  return nullptr;
}

Flag* Command::findShorthand(char letter) const {
  if (Flag* f = local_.findShorthand(letter)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.findShorthand(letter)) return f;
  }
  return nullptr;
}

namespace {

bool byFlagName(const Flag* a, const Flag* b) { return a->name < b->name; }

}  // namespace

std::vector<const Flag*> Command::ownFlags() const {
  std::vector<const Flag*> flags;
  for (const auto& f : local_.flags()) flags.push_back(f.get());
  for (const auto& f : persistent_.flags()) {
    if (local_.find(f->name) == nullptr) flags.push_back(f.get());
  }
  std::sort(flags.begin(), flags.end(), byFlagName);
  return flags;
}

std::vector<const Flag*> Command::inheritedFlags() const {
  std::vector<const Flag*> flags;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_.flags()) {
      // Only the flag that lookup would find counts; a nearer one of the same name shadows it.
      if (findFlag(f->name) == f.get()) flags.push_back(f.get());
    }
  }
  std::sort(flags.begin(), flags.end(), byFlagName);
  return flags;
}

bool Command::hasFlags() const { return !ownFlags().empty() || !inheritedFlags().empty(); }

void Command::attachHelpFlag() {
  if (findFlag("help") != nullptr) return;
  std::string help = "help for ";
  help += name().empty() ? std::string_view("this command") : name();
  local_.addBool("help", findShorthand('h') == nullptr ? 'h' : 0, false, help);
}

void Command::setOutput(Output& out, Output& err) {
  out_ = &out;
  err_ = &err;
}

Output& Command::out() {
  Command& r = root();
  return r.out_ != nullptr ? *r.out_ : standardOutput();
}

Output& Command::err() {
  Command& r = root();
  return r.err_ != nullptr ? *r.err_ : standardError();
}

base::Result<Resolution> Command::resolve(const std::vector<std::string>& args) {
  Command* current = this;
  std::vector<std::string> rest = args;
  while (std::optional<std::size_t> index = candidateIndex(*current, rest)) {
    const std::string& word = rest[*index];
    Command* next = current->findCommand(word);
    if (next == nullptr) {
      // Below the root an unknown word is a positional argument; at a root that has
      // subcommands it can only be a mistyped command.
      if (current->parent_ != nullptr || current->children_.empty()) break;
      std::string message = "unknown command " + quote(word) + " for " + quote(current->path());
      std::vector<std::string> suggestions = current->suggestionsFor(word);
      if (!suggestions.empty()) {
        message += "\n\nDid you mean this?\n";
        for (const std::string& s : suggestions) message += "\t" + s + "\n";
      }
      return base::Error{std::move(message)};
    }
    // The word found is the one removed, even when the same text appeared earlier as a
    // flag's value.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*index));
    current = next;
  }
  return Resolution{current, std::move(rest)};
}

base::Result<std::vector<std::string>> Command::parseFlags(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::size_t n = args.size();
  for (std::size_t i = 0; i < n;) {
    const std::string& word = args[i++];
    std::string_view s = word;
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                          args.end());
        break;
      }
      std::string_view body = s.substr(2);
      if (body[0] == '-' || body[0] == '=') return base::Error{"bad flag syntax: " + word};
      std::size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* flag = findFlag(name);
      if (flag == nullptr) return base::Error{"unknown flag: --" + std::string(name)};
      std::string_view value;
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (flag->kind == FlagKind::kBool) {
        value = "true";
      } else if (i < n) {
        value = args[i++];
      } else {
        return base::Error{"flag needs an argument: " + word};
      }
      if (base::Result<void> set = flag->set(value); !set.ok()) return set.error();
      continue;
    }
    // One or more shorthand letters behind a single dash.
    std::string_view letters = s.substr(1);
    while (!letters.empty()) {
      unsigned char letter = static_cast<unsigned char>(letters[0]);
      Flag* flag = findShorthand(letters[0]);
      if (flag == nullptr) {
        return base::Error{"unknown shorthand flag: " + quoteChar(letter) + " in -" +
                           std::string(letters)};
      }
      std::string_view rest = letters.substr(1);
      std::string_view value;
      if (letters.size() > 2 && letters[1] == '=') {
        value = letters.substr(2);
        rest = {};
      } else if (flag->kind == FlagKind::kBool) {
        value = "true";
      } else if (letters.size() > 1) {
        value = letters.substr(1);
        rest = {};
      } else if (i < n) {
        value = args[i++];
      } else {
        return base::Error{"flag needs an argument: " + quoteChar(letter) + " in -" +
                           std::string(letters)};
      }
      if (base::Result<void> set = flag->set(value); !set.ok()) return set.error();
      letters = rest;
    }
  }
  return positional;
}

Command* Command::findHelpCommand() const {
  for (Command* child : children_) {
    if (child->isHelp_) return child;
  }
  return nullptr;
}

void Command::addHelpCommand() {
  // A tree without subcommands has nothing to ask help about; a tree with its own "help"
  // command keeps it.
  if (children_.empty() || findHelpCommand() != nullptr || findCommand("help") != nullptr) return;
  helpCommand_ = std::make_unique<Command>("help [command]", "Help about any command",
                                           std::string_view(), runHelp);
  helpCommand_->ownedLong_ = std::make_unique<std::string>(
      "Help provides help for any command in the application.\nSimply type ");
  *helpCommand_->ownedLong_ += name();
  *helpCommand_->ownedLong_ += " help [path to command] for full details.";
  helpCommand_->long_ = *helpCommand_->ownedLong_;
  helpCommand_->isHelp_ = true;
  addCommand(*helpCommand_);
}

std::string Command::completions(const std::vector<std::string>& words) {
  if (parent_ != nullptr) return root().completions(words);
  addHelpCommand();
  std::string typed = words.empty() ? std::string() : words.back();
  std::vector<std::string> before(words.begin(), words.end() - (words.empty() ? 0 : 1));
  base::Result<Resolution> found = resolve(before);
  if (!found.ok()) return {};
  Command& selected = *found->command;
  // A text flag right before the word wants a value, which we know nothing about.
  if (!before.empty() && before.back().size() > 1 && before.back()[0] == '-' &&
      before.back().find('=') == std::string::npos) {
    const std::string& last = before.back();
    const Flag* flag = last[1] == '-'     ? selected.findFlag(std::string_view(last).substr(2))
                       : last.size() == 2 ? selected.findShorthand(last[1])
                                          : nullptr;
    if (flag != nullptr && flag->kind == FlagKind::kText) return {};
  }
  std::string out;
  if (!typed.empty() && typed[0] == '-') {
    selected.attachHelpFlag();
    std::vector<const Flag*> flags = selected.ownFlags();
    std::vector<const Flag*> inherited = selected.inheritedFlags();
    flags.insert(flags.end(), inherited.begin(), inherited.end());
    for (const Flag* flag : flags) {
      std::string word = "--" + flag->name;
      if (word.starts_with(typed)) out += word + "\n";
    }
    return out;
  }
  if (&selected != this) return {};  // subcommands take no completable words
  for (const Command* child : listedCommands()) {
    if (child->name().starts_with(typed)) out += std::string(child->name()) + "\n";
  }
  return out;
}

base::Result<void> Command::execute(const std::vector<std::string>& args) {
  if (parent_ != nullptr) return root().execute(args);
  // Shell completion answers before anything else runs, so it creates nothing and is offered
  // nowhere: it is no command of the tree.
  if (!args.empty() && (args[0] == "__complete" || args[0] == "__completeNoDesc")) {
    out().write(completions(std::vector<std::string>(args.begin() + 1, args.end())));
    return {};
  }
  addHelpCommand();

  base::Result<Resolution> found = resolve(args);
  if (!found.ok()) {
    err().write("Error: " + found.error().message + "\nRun '" + path() + " --help' for usage.\n");
    return found.error();
  }
  Command& selected = *found->command;
  selected.attachHelpFlag();
  base::Result<std::vector<std::string>> positional = selected.parseFlags(found->args);
  if (!positional.ok()) {
    err().write("Error: " + positional.error().message + "\n" + usageText(selected) + "\n");
    return positional.error();
  }

  const Flag* help = selected.findFlag("help");
  bool helpWanted = help != nullptr && help->kind == FlagKind::kBool && help->boolValue;
  if (helpWanted || !selected.runnable()) {
    out().write(helpText(selected));
    return {};
  }
  // Copied: an initializer that registers another must not invalidate the loop.
  std::vector<InitFn> inits = initializers();
  for (InitFn init : inits) init();
  selected.run_(selected, *positional);
  return {};
}

base::Result<void> Command::execute(int argc, char** argv) {
  std::vector<std::string> args;
  if (argc > 1) args.reserve(static_cast<std::size_t>(argc - 1));
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return execute(args);
}

void onInitialize(InitFn init) { initializers().push_back(init); }

void clearInitializers() { initializers().clear(); }

}  // namespace cli

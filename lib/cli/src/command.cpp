#include "cli/command.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "cli/help.h"
#include "cli/quote.h"
#include "flag_word.h"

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

/// Whether a word has a form that may take the following word as its value (a long flag without
/// "=", or a single shorthand), and the flag of `command` it names (nullptr for none).
struct ValueTaker {
  bool candidate = false;
  const Flag* flag = nullptr;
};

ValueTaker valueTaker(const Command& command, const FlagWord& word) {
  if (word.kind == FlagWord::Kind::kLong && !word.value) {
    return {true, command.findFlag(word.body)};
  }
  if (word.kind == FlagWord::Kind::kShorthands && word.single) {
    return {true, command.findShorthand(word.letter)};
  }
  return {};
}

/// Index of the first word that is neither a flag nor a flag's value, judged by the flags
/// `command` knows now. A flag the command lacks is taken to want a value, so an unknown flag
/// never turns its value into a command word.
std::optional<std::size_t> candidateIndex(const Command& command,
                                          const std::vector<std::string>& args) {
  std::size_t n = args.size();
  for (std::size_t i = 0; i < n;) {
    FlagWord word = readFlagWord(args[i++]);
    if (word.kind == FlagWord::Kind::kEnd) return std::nullopt;
    if (word.kind == FlagWord::Kind::kArgument) return i - 1;
    ValueTaker taker = valueTaker(command, word);
    bool takesValue =
        taker.candidate && (taker.flag == nullptr || taker.flag->kind != FlagKind::kBool);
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
  Resolution found = root.resolve(args);
  if (!found.ok()) {
    root.err().write(unknownTopicReport(args, root));
    return;
  }
  Command& topic = *found.command;
  topic.attachHelpFlag();
  root.out().write(helpText(topic));
}

}  // namespace

Command::~Command() = default;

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
  local_.addBool("help", findShorthand('h') == nullptr ? 'h' : 0, false, helpFlagHelp(*this));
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

Resolution Command::resolve(const std::vector<std::string>& args) {
  Command* current = this;
  std::vector<std::string> rest = args;
  while (std::optional<std::size_t> index = candidateIndex(*current, rest)) {
    const std::string& word = rest[*index];
    Command* next = current->findCommand(word);
    if (next == nullptr) {
      // Below the root an unknown word is a positional argument; at a root that has
      // subcommands it can only be a mistyped command.
      if (current->parent_ != nullptr || current->children_.empty()) break;
      Resolution failed;
      failed.unknown = UnknownCommand{word, current, current->suggestionsFor(word)};
      return failed;
    }
    // The word found is the one removed, even when the same text appeared earlier as a
    // flag's value.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*index));
    current = next;
  }
  return Resolution{current, std::move(rest), std::nullopt};
}

ParsedFlags Command::parseFlags(const std::vector<std::string>& args) {
  ParsedFlags parsed;
  auto fail = [&parsed](FlagError::Kind kind, std::string_view word, char letter = 0,
                        const Flag* flag = nullptr, std::string reason = {}) {
    parsed.error = FlagError{kind, std::string(word), letter, flag, std::move(reason)};
    return std::move(parsed);
  };
  std::size_t n = args.size();
  for (std::size_t i = 0; i < n;) {
    const std::string& text = args[i++];
    FlagWord word = readFlagWord(text);
    switch (word.kind) {
      case FlagWord::Kind::kArgument:
      case FlagWord::Kind::kBare:
        parsed.positional.push_back(text);
        continue;
      case FlagWord::Kind::kEnd:
        parsed.positional.insert(parsed.positional.end(),
                                 args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return parsed;
      case FlagWord::Kind::kLong: {
        if (word.malformed) return fail(FlagError::Kind::kBadSyntax, text);
        Flag* flag = findFlag(word.body);
        if (flag == nullptr) return fail(FlagError::Kind::kUnknownFlag, word.body);
        std::string_view value;
        if (word.value) {
          value = *word.value;
        } else if (flag->kind == FlagKind::kBool) {
          value = "true";
        } else if (i < n) {
          value = args[i++];
        } else {
          return fail(FlagError::Kind::kMissingValue, text);
        }
        if (base::Result<void> set = flag->set(value); !set.ok()) {
          return fail(FlagError::Kind::kInvalidValue, value, 0, flag, set.error().message);
        }
        continue;
      }
      case FlagWord::Kind::kShorthands:
        break;
    }
    // One or more shorthand letters behind a single dash, taken one by one.
    std::string_view letters = word.body;
    while (!letters.empty()) {
      ShorthandLetter step = readShorthand(letters);
      Flag* flag = findShorthand(step.letter);
      if (flag == nullptr) {
        return fail(FlagError::Kind::kUnknownShorthand, letters, step.letter);
      }
      std::string_view next;
      std::string_view value;
      if (step.value) {
        value = *step.value;
      } else if (flag->kind == FlagKind::kBool) {
        value = "true";
        next = step.rest;
      } else if (!step.rest.empty()) {
        value = step.rest;
      } else if (i < n) {
        value = args[i++];
      } else {
        return fail(FlagError::Kind::kMissingValue, letters, step.letter);
      }
      if (base::Result<void> set = flag->set(value); !set.ok()) {
        return fail(FlagError::Kind::kInvalidValue, value, step.letter, flag, set.error().message);
      }
      letters = next;
    }
  }
  return parsed;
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
  helpCommand_ =
      std::make_unique<Command>(kHelpCommandUse, kHelpCommandShort, std::string_view(), runHelp);
  helpCommand_->ownedLong_ = std::make_unique<std::string>(helpCommandLong(*this));
  helpCommand_->long_ = *helpCommand_->ownedLong_;
  helpCommand_->isHelp_ = true;
  addCommand(*helpCommand_);
}

std::string Command::completions(const std::vector<std::string>& words) {
  if (parent_ != nullptr) return root().completions(words);
  addHelpCommand();
  std::string typed = words.empty() ? std::string() : words.back();
  std::vector<std::string> before(words.begin(), words.end() - (words.empty() ? 0 : 1));
  Resolution found = resolve(before);
  if (!found.ok()) return {};
  Command& selected = *found.command;
  // A text flag right before the word wants a value; the only text values are file names,
  // which the shell knows how to complete better than we do.
  if (!before.empty()) {
    const Flag* flag = valueTaker(selected, readFlagWord(before.back())).flag;
    if (flag != nullptr && flag->kind == FlagKind::kText) {
      return std::string(kCompleteFileNames) + "\n";
    }
  }
  // The same value joined to its flag ("--config=pa"): the shell completes the part behind
  // the "=" as a file name and keeps the flag in front of it.
  FlagWord typedWord = readFlagWord(typed);
  if (typedWord.kind == FlagWord::Kind::kLong && typedWord.value) {
    const Flag* flag = selected.findFlag(typedWord.body);
    if (flag != nullptr && flag->kind == FlagKind::kText) {
      return std::string(kCompleteFileNames) + "\n";
    }
    return {};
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
  // Help takes the path of a command: offer what the words after it lead to. Other
  // subcommands take no completable words.
  Command* parent = this;
  if (selected.isHelpCommand()) {
    ParsedFlags parsed = selected.parseFlags(found.args);
    if (!parsed.ok()) return {};
    Resolution path = resolve(parsed.positional);
    if (!path.ok() || !path.args.empty()) return {};
    parent = path.command;
  } else if (&selected != this) {
    return {};
  }
  for (const Command* child : parent->listedCommands()) {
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

  Resolution found = resolve(args);
  if (!found.ok()) {
    err().write(errorReport(*found.unknown));
    return base::Error{errorMessage(*found.unknown)};
  }
  Command& selected = *found.command;
  selected.attachHelpFlag();
  ParsedFlags parsed = selected.parseFlags(found.args);
  if (!parsed.ok()) {
    err().write(errorReport(*parsed.error, selected));
    return base::Error{errorMessage(*parsed.error)};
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
  selected.run_(selected, parsed.positional);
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

/*
 * Keeps a program's flags and turns the text given for them into values. FlagSet::add() checks and
 * stores each new flag; addText() and addBool() call it, then fill in the kind, the default and
 * the current value. Later, find() or findShorthand() picks a flag by name or letter, and
 * Flag::set() stores the value and marks the flag as changed.
 */
#include "cli/flag.h"

#include <stdexcept>

#include "cli/quote.h"

namespace cli {

// Only these exact spellings count: "tRUE", "yes" and the empty text all give the error.
base::Result<bool> parseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return base::Error{"parseBool: parsing " + quote(text) + ": invalid syntax"};
}

base::Result<void> Flag::set(std::string_view value) {
  if (kind == FlagKind::kText) {
    if (text != nullptr) text->assign(value);
  } else {
    base::Result<bool> parsed = parseBool(value);
    // Returns before anything is written, so a bad value leaves boolValue and changed as they
    // were.
    if (!parsed.ok()) return parsed.error();
    boolValue = *parsed;
  }
  changed = true;
  return {};
}

Flag& FlagSet::add(std::string_view name, char shorthand, std::string_view help) {
  // A shorthand of 0 means none, so many flags may go without one.
  if (name.empty() || find(name) != nullptr || (shorthand != 0 && findShorthand(shorthand))) {
    throw std::invalid_argument("flag defined twice or without a name: " + std::string(name));
  }
  // Each flag has its own allocation, so the references and pointers handed out stay valid while
  // flags_ grows.
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->help = help;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::addText(std::string_view name, std::string* target, std::string_view defaultValue,
                       std::string_view help, char shorthand) {
  Flag& flag = add(name, shorthand, help);
  flag.kind = FlagKind::kText;
  flag.text = target;
  flag.defaultText = defaultValue;
  if (target != nullptr) target->assign(defaultValue);
  return flag;
}

const bool* FlagSet::addBool(std::string_view name, char shorthand, bool defaultValue,
                             std::string_view help) {
  Flag& flag = add(name, shorthand, help);
  flag.kind = FlagKind::kBool;
  flag.defaultBool = defaultValue;
  flag.boolValue = defaultValue;
  return &flag.boolValue;
}

Flag* FlagSet::find(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

Flag* FlagSet::findShorthand(char letter) const {
  if (letter == 0) return nullptr;
  for (const auto& flag : flags_) {
    if (flag->shorthand == letter) return flag.get();
  }
  return nullptr;
}

}  // namespace cli

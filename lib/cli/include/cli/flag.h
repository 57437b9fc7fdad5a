#pragma once
// Flags: named options of a command, either text (bound to a caller's string) or boolean
// (stored in the flag itself), each with an optional one-letter shorthand.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace cli {

enum class FlagKind { kText, kBool };

/// One defined flag and its current value.
struct Flag {
  std::string name;    ///< long name, used as --name
  char shorthand = 0;  ///< one letter used as -x; 0 when there is none
  std::string help;
  FlagKind kind = FlagKind::kText;
  std::string* text = nullptr;  ///< where a text flag's value goes
  bool boolValue = false;       ///< a boolean flag's value
  std::string defaultText;
  bool defaultBool = false;
  bool changed = false;  ///< set from the command line at least once

  /// Stores `value` (the text after "=", the following word, or "true" for a bare boolean).
  /// Error: the conversion's, such as parseBool's, for a boolean that does not read as one.
  base::Result<void> set(std::string_view value);
};

/// An ordered set of flags owned by one command. Flags keep their address for the life of the set.
class FlagSet {
 public:
  constexpr FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  /// Defines a text flag and sets *target to `defaultValue` now. Defining a name or shorthand the
  /// set already has is a programming error (std::invalid_argument).
  Flag& addText(std::string_view name, std::string* target, std::string_view defaultValue,
                std::string_view help, char shorthand = 0);
  /// Defines a boolean flag (shorthand 0 for none); returns where its value lives.
  const bool* addBool(std::string_view name, char shorthand, bool defaultValue,
                      std::string_view help);

  Flag* find(std::string_view name) const;
  /// The flag with shorthand `letter`; nullptr for 0 or an unused letter.
  Flag* findShorthand(char letter) const;
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  Flag& add(std::string_view name, char shorthand, std::string_view help);

  std::vector<std::unique_ptr<Flag>> flags_;
};

/// Reads a boolean: "1", "t", "T", "TRUE", "true", "True" and "0", "f", "F", "FALSE", "false",
/// "False". Anything else: "parseBool: parsing \"x\": invalid syntax".
base::Result<bool> parseBool(std::string_view text);

}  // namespace cli

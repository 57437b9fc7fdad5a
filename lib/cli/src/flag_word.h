#pragma once
// How one command-line word reads as a flag, decided by its characters alone, before any flag is
// looked up. Resolution, flag parsing and completion read every word through these two
// functions, so each rule of the flag syntax is written once.

#include <optional>
#include <string_view>

#include "base/utf8.h"

namespace cli {

/// The shape of one command-line word.
struct FlagWord {
  enum class Kind {
    kArgument,    ///< does not begin with "-": a command word or a positional argument
    kBare,        ///< the empty word or a lone "-": positional, but never a command word
    kEnd,         ///< "--": every later word is positional
    kLong,        ///< "--name" or "--name=value"
    kShorthands,  ///< one dash and one or more shorthand letters, perhaps with a value
  };
  Kind kind = Kind::kArgument;
  /// kLong: the name, up to the first "="; kShorthands: everything behind the dash.
  std::string_view body;
  /// kLong: the text behind the first "=", when the word has one (perhaps empty).
  std::optional<std::string_view> value;
  /// kLong: a name no flag can have, empty ("--=x") or beginning with "-" ("---x").
  bool malformed = false;
  /// kShorthands: the word is the dash and exactly one character, the form that may take the
  /// following word as its value. Characters are counted as UTF-8 sequences; a byte that belongs
  /// to no well-formed sequence counts as one character, as a replacement character would show.
  bool single = false;
  /// With `single`: the letter when the character is one byte, else 0 (which names no flag,
  /// since shorthands are ASCII letters).
  char letter = 0;
};

/// The first letter of a shorthand group and what follows it.
struct ShorthandLetter {
  char letter = 0;  ///< the first byte of the group
  /// The text behind an "=" right after the letter ("-t=false", "-t="): the letter's value, which
  /// ends the group.
  std::optional<std::string_view> value;
  /// Without `value`: everything after the letter, more letters or a text flag's joined value.
  std::string_view rest;
};

/// Reads the shape of `word`. Inline, since every word of every command line passes here, those
/// of `load` included.
inline FlagWord readFlagWord(std::string_view word) {
  FlagWord shape;
  if (word.empty() || word == "-") {
    shape.kind = FlagWord::Kind::kBare;
  } else if (word[0] != '-') {
    shape.kind = FlagWord::Kind::kArgument;
  } else if (word == "--") {
    shape.kind = FlagWord::Kind::kEnd;
  } else if (word[1] == '-') {
    shape.kind = FlagWord::Kind::kLong;
    std::string_view body = word.substr(2);
    std::size_t eq = body.find('=');
    shape.body = body.substr(0, eq);
    if (eq != std::string_view::npos) shape.value = body.substr(eq + 1);
    shape.malformed = shape.body.empty() || shape.body[0] == '-';
  } else {
    shape.kind = FlagWord::Kind::kShorthands;
    shape.body = word.substr(1);
    shape.single = base::decodeUtf8(word, 1).length == shape.body.size();
    if (shape.single && shape.body.size() == 1) shape.letter = shape.body[0];
  }
  return shape;
}

/// Reads the first letter of `letters` (not empty), the body of a kShorthands word or what is
/// left of it.
inline ShorthandLetter readShorthand(std::string_view letters) {
  ShorthandLetter step;
  step.letter = letters[0];
  if (letters.size() >= 2 && letters[1] == '=') {
    step.value = letters.substr(2);
  } else {
    step.rest = letters.substr(1);
  }
  return step;
}

}  // namespace cli

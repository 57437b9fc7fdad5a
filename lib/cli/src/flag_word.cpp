/*
 * Splits command-line words into views of their parts without copying, so the text passed in must
 * outlive the results. readFlagWord() sorts a word by its leading dashes, and readShorthand() then
 * takes the body of a shorthand group apart one letter at a time.
 */
#include "flag_word.h"

#include "base/utf8.h"

namespace cli {

FlagWord readFlagWord(std::string_view word) {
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
    // Only the first "=" splits: "--a=b=c" gives body "a" and value "b=c".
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

ShorthandLetter readShorthand(std::string_view letters) {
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

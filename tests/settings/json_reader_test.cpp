/*
 * Checks settings::readJson against tables of texts, comparing the one-line form that treeText
 * gives to either the tree or the error. Error cases fix the line and column as well as the
 * message, so moving the point where the reader notices a fault breaks them even if the refusal
 * stands. The last two tests work out the exact column at which the limits on depth and value
 * count must stop the reader, with nested building the deep inputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/value.h"
#include "tree_text.h"

namespace {

using namespace std::string_view_literals;
using settings_test::Case;
using settings_test::treeText;

// Puts `inner` inside `depth` pairs of open and close: nested("[", "]", 2) gives [[1]]. It loops
// instead of recursing, so a depth of a million is no strain on the test itself.
std::string nested(std::string_view open, std::string_view close, int depth,
                   std::string_view inner = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonReader, Grammar) {
  // Numbers keep the text they were written with, so 1.50 does not lose its zero and
  // 18446744073709551616, one more than 64 bits can hold, is not rounded. When a key comes again,
  // the later value replaces the earlier one whole, whatever its kind, and a later null removes
  // it.
  const Case cases[] = {
      {R"({"loglevel": "warn"})", "loglevel=warn"},
      {R"({"LogLevel": "warn"})", "loglevel=warn"},
      {R"({"a":1,"b":-2,"c":1.50,"d":1e3,"e":true,"f":false})",
       "a=1;b=-2;c=1.50;d=1e3;e=true;f=false"},
      {R"({"a":18446744073709551615,"b":18446744073709551616})",
       "a=18446744073709551615;b=18446744073709551616"},
      {R"({"a":null,"b":[null,1]})", "b=[,1]"},  // a null member is as good as absent
      {R"({"a":"x","a":null})", ""},
      {R"({"a":"x","a":"y"})", "a=y"},
      {R"({"A":"x","a":"y"})", "a=y"},  // lowered keys collide: the later one wins
      {R"({"a":"y","A":"x"})", "a=x"},
      {R"({"a":{"b":1},"a":2})", "a=2"},
      {R"({"a":{"B":{"c":"d"}}})", "a.b.c=d"},
      {R"({"a":[1,{"B":2},[]]})", "a=[1,{b=2},[]]"},
      {R"({"a.b":"x"})", "\"a.b\"=x"},
      {R"({"a":"\u00e9\n\"\\\/"})", "a=\\xc3\\xa9\\n\"\\\\/"},
      {R"({"a":"\ud83d\ude00"})", "a=\\xf0\\x9f\\x98\\x80"},
      {" \n\t{ \"a\" : { } } \n", "a={}"},
      {"{}", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readJson(c.input)), c.expected) << c.input;
  }
}

// Every refusal names its place in the file, line and column counted from 1 (a column counts
// bytes), and says what it found there.
TEST(JsonReader, Errors) {
  const Case cases[] = {
      {"", "error: line 1, column 1: unexpected end of the file"},
      {" \n", "error: line 2, column 1: unexpected end of the file"},
      {R"({"a":1,})", "error: line 1, column 8: expected a key in double quotes"},
      {R"({"a":1} {"b":2})", "error: line 1, column 9: unexpected text after the object"},
      {R"({'a':1})", "error: line 1, column 2: expected a key in double quotes"},
      {R"({"a":01})", "error: line 1, column 7: expected ',' or '}'"},
      {"// note\n{}", "error: line 1, column 1: the top level must be an object"},
      {R"({"a":"unterminated)", "error: line 1, column 19: unterminated string"},
      {"{\"a\":\"tab\tinside\"}", "error: line 1, column 10: control character in a string"},
      {"{\"a\":\"\xff\"}", "error: line 1, column 7: not UTF-8"},
      {"{\"a\":\"x\0\"}"sv, "error: line 1, column 8: control character in a string"},
      {R"({"a":"\ud800"})", "error: line 1, column 7: a high surrogate without its low one"},
      {R"({"a":"\udc00"})", "error: line 1, column 7: a low surrogate without its high one"},
      {R"({"a":"\ud800\u0041"})", "error: line 1, column 7: a high surrogate without its low one"},
      {R"({"a":"\u12"})", "error: line 1, column 7: malformed \\u escape"},
      {R"({"a":"\x"})", "error: line 1, column 7: invalid escape"},
      {"{\"a\":1.}", "error: line 1, column 8: expected a digit after '.'"},
      {"{\"a\":1e}", "error: line 1, column 8: expected a digit in the exponent"},
      {"{\"a\":-}", "error: line 1, column 7: unexpected character"},
      {"{\"a\":tru}", "error: line 1, column 6: unexpected character"},
      {"{\"a\" 1}", "error: line 1, column 6: expected ':'"},
      {"{\"a\":[1 2]}", "error: line 1, column 9: expected ',' or ']'"},
      {"{\"a\":1\n \"b\":2}", "error: line 2, column 2: expected ',' or '}'"},
      {"{\"a\":\n  [1,\n   x]}", "error: line 3, column 4: unexpected character"},
      {"{\"a\":[1,", "error: line 1, column 9: unexpected end of the file"},
      {"{\"a\"", "error: line 1, column 5: unexpected end of the file"},
      {"{", "error: line 1, column 2: unexpected end of the file"},
      {"{\"a\":1} x", "error: line 1, column 9: unexpected text after the object"},
      {"{\"a\":\"\\", "error: line 1, column 7: unterminated string"},
      {"[1]", "error: line 1, column 1: the top level must be an object"},
      {"\"text\"", "error: line 1, column 1: the top level must be an object"},
      {" \n null", "error: line 2, column 2: the top level must be an object"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes NUL and control bytes, which would otherwise garble or cut short the
    // failure message.
    EXPECT_EQ(treeText(settings::readJson(c.input)), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(JsonReader, DepthLimit) {
  // The top-level object is the first level.
  const std::string deepest = "{\"a\":" + nested("[", "]", settings::kMaxDepth - 1) + "}";
  // The object and kMaxDepth - 1 lists make exactly 64 levels.
  EXPECT_TRUE(settings::readJson(deepest).ok());
  // One list more makes 65 levels. The text before the lists is 5 bytes long, so the 64th bracket,
  // the first one too deep, stands at column 5 + 64 = 69.
  const std::string tooDeep = "{\"a\":" + nested("[", "]", settings::kMaxDepth) + "}";
  EXPECT_EQ(treeText(settings::readJson(tooDeep)),
            "error: line 1, column 69: nesting deeper than 64 levels");
  // Each level is 5 bytes of opening text, so the 65th brace stands at column 5 * 64 + 1 = 321.
  EXPECT_EQ(treeText(settings::readJson(nested("{\"a\":", "}", 100000))),
            "error: line 1, column 321: nesting deeper than 64 levels");
  // A million levels give the same column as 64 lists: the reader stops at the first bracket too
  // deep and does not look at the rest.
  EXPECT_EQ(treeText(settings::readJson("{\"a\":" + nested("[", "]", 1000000) + "}")),
            "error: line 1, column 69: nesting deeper than 64 levels");
}

TEST(JsonReader, ValueBudget) {
  std::string many = "{\"a\":[";
  // Runs well past the limit on purpose, so that the error has to come from the count and not from
  // the end of the list.
  for (size_t i = 0; i <= settings::kMaxNodes; ++i) many += "1,";
  many += "1]}";
  // The array is the first value, so its item numbered kMaxNodes - 1 (from 0) is one too many.
  const size_t column = 7 + 2 * (settings::kMaxNodes - 1);
  EXPECT_EQ(treeText(settings::readJson(many)),
            "error: line 1, column " + std::to_string(column) + ": more than 262144 values");
}

}  // namespace

/*
 * Checks settings::readJson against tables of accepted and refused texts, then against the limits
 * on depth and number of values. Results are compared as the single line treeText makes of a tree
 * or an error. Where the wording of an error comes from the JSON library, the tests hold just the
 * refusal and the form of the message, so that another library version does not break them.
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

// Wraps inner in depth pairs of open and close: nested("[", "]", 2) gives [[1]].
std::string nested(std::string_view open, std::string_view close, int depth,
                   std::string_view inner = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonReader, Grammar) {
  // Numbers keep their spelling: 1.50 does not become 1.5, and 18446744073709551616, one more than
  // 64 bits can hold, comes back digit for digit. A null member also removes an earlier one of the
  // same name, while a null in a list keeps its place as an empty element.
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

TEST(JsonReader, Errors) {
  // What RFC 8259 refuses is refused; the wording is the JSON library's and changes between
  // its versions, so only our own part of it is held: a message without the library's
  // bracketed exception name.
  const std::string_view refused[] = {
      "",
      " \n",
      R"({"a":1,})",
      R"({"a":1} {"b":2})",
      R"({'a':1})",
      R"({"a":01})",
      "// note\n{}",
      R"({"a":"unterminated)",
      "{\"a\":\"tab\tinside\"}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"x\0\"}"sv,
      R"({"a":"\ud800"})",
  };
  for (const std::string_view text : refused) {
    const auto result = settings::readJson(text);
    // Must stop the test on a successful read, which has no error to look at below. PrintToString
    // keeps control bytes in the input readable.
    ASSERT_FALSE(result.ok()) << testing::PrintToString(text);
    const std::string& message = result.error().message;
    EXPECT_FALSE(message.empty() || message[0] == '[') << text << " gave " << message;
  }
  // Our own refusals, in our own words.
  const Case cases[] = {
      {"[1]", "error: the top level must be an object"},
      {"\"text\"", "error: the top level must be an object"},
      {"null", "error: the top level must be an object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeText(settings::readJson(c.input)), c.expected) << c.input;
  }
}

TEST(JsonReader, DepthLimit) {
  // The top-level object is the first level.
  const std::string deepest = "{\"a\":" + nested("[", "]", settings::kMaxDepth - 1) + "}";
  EXPECT_TRUE(settings::readJson(deepest).ok());
  // The object is level 1, so the 64th bracket opens level 65. It stands after the five characters
  // of {"a": and therefore at column 69.
  const std::string tooDeep = "{\"a\":" + nested("[", "]", settings::kMaxDepth) + "}";
  EXPECT_EQ(treeText(settings::readJson(tooDeep)),
            "error: line 1, column 69: nesting deeper than 64 levels");
  // Here the refusal itself is what counts: neither 100000 objects nor a million lists may exhaust
  // the stack.
  EXPECT_FALSE(settings::readJson(nested("{\"a\":", "}", 100000)).ok());
  EXPECT_FALSE(settings::readJson("{\"a\":" + nested("[", "]", 1000000) + "}").ok());
}

TEST(JsonReader, ValueBudget) {
  std::string many = "{\"a\":[";
  // The loop runs kMaxNodes + 1 times and one more number follows, so the list alone is past the
  // limit, however its containers are counted.
  for (size_t i = 0; i <= settings::kMaxNodes; ++i) many += "1,";
  many += "1]}";
  EXPECT_NE(treeText(settings::readJson(many)).find("more than"), std::string::npos);
}

}  // namespace

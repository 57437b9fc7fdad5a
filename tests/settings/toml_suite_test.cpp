// The TOML conformance suite (toml-test) read as the store reads a settings file: every TOML 1.0
// valid case gives the values of its tagged JSON, in the text forms our tree keeps, and every
// TOML 1.0 invalid case is refused. The suite is outside data, read from the folder that
// MIRTH_TOML_TEST names; the build registers this test only when it is given one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "settings/formats.h"
#include "settings/value.h"
#include "tree_text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using settings::Node;
using settings::Tree;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

fs::path suiteRoot() {
  const char* env = std::getenv("MIRTH_TOML_TEST");
  return env == nullptr ? fs::path() : fs::path(env);
}

// The cases of one kind ("valid/" or "invalid/") that the suite lists for TOML 1.0, as paths
// of their .toml files relative to tests/.
std::vector<std::string> listed(const fs::path& root, std::string_view kind) {
  std::ifstream list(root / "tests" / "files-toml-1.0.0");
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);) {
    if (line.rfind(kind, 0) == 0 && line.size() > 5 && line.ends_with(".toml")) {
      names.push_back(line);
    }
  }
  return names;
}

settings::ReadResult readAsStore(const std::string& text) {
  return settings::parseText(*settings::formatFor("toml"), text);
}

// As the store reads a file it holds: texts may point into it.
settings::ReadResult readShared(const std::string& text) {
  const auto owner = std::make_shared<const std::string>(text);
  return settings::parseText(*settings::formatFor("toml"), *owner, owner);
}

// A date or time of the suite as our tree writes it: 'T' between date and time, the fraction
// to nanoseconds without its trailing zeros, a zero offset as "Z".
std::string dateTimeText(std::string s) {
  if (s.size() > 10 && (s[10] == 't' || s[10] == ' ')) s[10] = 'T';
  if (!s.empty() && (s.back() == 'z' || s.back() == 'Z')) s.back() = 'Z';
  if (s.size() > 6 && (s.ends_with("+00:00") || s.ends_with("-00:00"))) {
    s.replace(s.size() - 6, 6, "Z");
  }
  const size_t dot = s.find('.');
  if (dot != std::string::npos) {
    size_t end = dot + 1;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    size_t keep = std::min(end, dot + 10);
    while (keep > dot + 1 && s[keep - 1] == '0') --keep;
    if (keep == dot + 1) keep = dot;
    s.erase(keep, end - keep);
  }
  return s;
}

bool sameFloat(const std::string& ours, const std::string& theirs) {
  const bool ourNan = ours == "nan";
  const bool theirNan = theirs.find("nan") != std::string::npos;
  if (ourNan || theirNan) return ourNan == theirNan;
  const double a = std::strtod(ours.c_str(), nullptr);
  const double b = std::strtod(theirs.c_str(), nullptr);
  return a == b && std::signbit(a) == std::signbit(b);
}

std::string lowered(std::string key) {
  for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 'a' - 'A') : c;
  return key;
}

bool madeOf(const Tree& tree, const Node& ours, const std::vector<const json*>& variants);

// Where `ours` differs from `expected`, the first difference, with its path; empty when none.
std::string difference(const Tree& tree, const Node& ours, const json& expected,
                       const std::string& path) {
  if (expected.is_object() && expected.size() == 2 && expected.contains("type") &&
      expected.contains("value") && expected["value"].is_string()) {
    if (!ours.isScalar()) return path + ": not a scalar";
    const std::string scalar(ours.text());
    const std::string type = expected["type"];
    const std::string value = expected["value"];
    bool same = false;
    if (type == "string" || type == "bool") {
      same = scalar == value;
    } else if (type == "integer") {
      same = scalar == std::to_string(std::stoll(value));
    } else if (type == "float") {
      same = sameFloat(scalar, value);
    } else {
      same = scalar == dateTimeText(value);
    }
    if (same) return {};
    return path + ": " + settings_test::escapeText(scalar) + " where the suite has " + type + " " +
           settings_test::escapeText(value);
  }
  if (expected.is_array()) {
    if (!ours.isList()) return path + ": not an array";
    if (ours.size() != expected.size()) return path + ": an array of another length";
    size_t i = 0;
    for (const Node& element : tree.children(ours)) {
      std::string d = difference(tree, element, expected[i], path + "[" + std::to_string(i) + "]");
      if (!d.empty()) return d;
      ++i;
    }
    return {};
  }
  if (!ours.isTable()) return path + ": not a table";
  // Keys that meet once lowered become one key of ours, made of what they held as written (the
  // order in the file, which decides, is checked by the reader's own tests): a key that stands
  // alone must give exactly its value, and of keys that meet each of ours must come from one.
  std::map<std::string, std::vector<const json*>> byName;
  for (const auto& [key, child] : expected.items()) byName[lowered(key)].push_back(&child);
  if (byName.size() != ours.size()) return path + ": other keys than the suite's";
  for (const auto& [name, variants] : byName) {
    const Node* child = tree.find(ours, name);
    if (child == nullptr) return path + "." + name + ": missing";
    if (variants.size() == 1) {
      std::string d = difference(tree, *child, *variants[0], path + "." + name);
      if (!d.empty()) return d;
      continue;
    }
    if (!madeOf(tree, *child, variants)) return path + "." + name + ": not one of the suite's";
  }
  return {};
}

// Whether `ours` is one of `variants`, or, as a table, holds under each key what one of the
// variants holds there.
bool madeOf(const Tree& tree, const Node& ours, const std::vector<const json*>& variants) {
  for (const json* v : variants) {
    if (difference(tree, ours, *v, "").empty()) return true;
  }
  if (!ours.isTable()) return false;
  for (const Node& child : tree.children(ours)) {
    const std::string_view key = child.key();
    std::vector<const json*> inner;
    for (const json* v : variants) {
      if (!v->is_object()) continue;
      for (const auto& [k, c] : v->items()) {
        if (lowered(k) == key) inner.push_back(&c);
      }
    }
    if (inner.empty() || !madeOf(tree, child, inner)) return false;
  }
  return true;
}

#define SUITE_ROOT(root)                                                \
  const fs::path root = suiteRoot();                                    \
  ASSERT_FALSE(root.empty()) << "MIRTH_TOML_TEST names no folder";      \
  ASSERT_TRUE(fs::is_regular_file(root / "tests" / "files-toml-1.0.0")) \
      << root << " holds no toml-test suite"

TEST(TomlSuite, EveryValidCaseGivesItsValues) {
  SUITE_ROOT(root);
  const std::vector<std::string> cases = listed(root, "valid/");
  ASSERT_FALSE(cases.empty());
  std::vector<std::string> failures;
  for (const std::string& name : cases) {
    const fs::path toml = root / "tests" / name;
    fs::path expectedPath = toml;
    expectedPath.replace_extension(".json");
    const json expected = json::parse(readFile(expectedPath));
    for (const auto read : {readAsStore, readShared}) {
      const auto result = read(readFile(toml));
      if (!result) {
        failures.push_back(name + ": refused: " + result.error().message);
        continue;
      }
      if (std::string d = difference(*result, result->root(), expected, ""); !d.empty()) {
        failures.push_back(name + ": " + d);
      }
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases.size() << " valid cases:\n"
                                << [&] {
                                     std::string all;
                                     for (const std::string& f : failures) all += f + "\n";
                                     return all;
                                   }();
}

TEST(TomlSuite, EveryInvalidCaseIsRefused) {
  SUITE_ROOT(root);
  const std::vector<std::string> cases = listed(root, "invalid/");
  ASSERT_FALSE(cases.empty());
  std::vector<std::string> accepted;
  for (const std::string& name : cases) {
    const auto result = readAsStore(readFile(root / "tests" / name));
    if (result) accepted.push_back(name + ": " + settings_test::treeText(result));
  }
  EXPECT_TRUE(accepted.empty()) << accepted.size() << " of " << cases.size()
                                << " invalid cases read:\n"
                                << [&] {
                                     std::string all;
                                     for (const std::string& a : accepted) all += a + "\n";
                                     return all;
                                   }();
}

}  // namespace

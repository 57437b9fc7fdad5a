// The YAML test suite (github.com/yaml/yaml-test-suite, its data branch) read by our parser:
// every valid case gives exactly the events of its test.event and, resolved by the core schema,
// the values of its in.json; every error case is refused; and the settings reader reads every
// valid case or refuses it for one of the reasons listed below. The suite is outside data: it
// is read from the folder that the CMake variable MIRTH_YAML_TEST_SUITE names, and this file is
// built only when it names one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "readers/yaml/parser.h"
#include "settings/value.h"

namespace {

namespace fs = std::filesystem;
using settings::yaml::Event;
using settings::yaml::EventKind;
using settings::yaml::Parser;
using settings::yaml::ScalarStyle;

struct SuiteCase {
  std::string name;  // "2G84/00"
  fs::path dir;
  std::string yaml;
  bool error = false;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The suite's cases, sorted by name.
std::vector<SuiteCase> suiteCases() {
  const fs::path root(MIRTH_YAML_TEST_SUITE);
  std::vector<SuiteCase> cases;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() != "in.yaml") continue;
    const fs::path dir = entry.path().parent_path();
    SuiteCase c;
    c.name = fs::relative(dir, root).string();
    c.dir = dir;
    c.yaml = readFile(entry.path());
    c.error = fs::exists(dir / "error");
    cases.push_back(std::move(c));
  }
  std::sort(cases.begin(), cases.end(),
            [](const SuiteCase& a, const SuiteCase& b) { return a.name < b.name; });
  return cases;
}

// A folder without cases is no suite: the tests fail rather than pass over nothing.
#define SUITE_CASES(cases)                           \
  const std::vector<SuiteCase> cases = suiteCases(); \
  ASSERT_FALSE(cases.empty()) << MIRTH_YAML_TEST_SUITE << " holds no case of the YAML test suite"

// The suite's escapes for text in an event line.
std::string escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An event as one line of test.event.
std::string eventLine(const Event& e) {
  std::string props;
  if (!e.anchor.empty() && e.kind != EventKind::Alias) props += " &" + e.anchor;
  if (!e.tag.empty()) props += " <" + e.tag + ">";
  switch (e.kind) {
    case EventKind::StreamStart:
      return "+STR";
    case EventKind::StreamEnd:
      return "-STR";
    case EventKind::DocumentStart:
      return e.marked ? "+DOC ---" : "+DOC";
    case EventKind::DocumentEnd:
      return e.marked ? "-DOC ..." : "-DOC";
    case EventKind::MappingStart:
      return std::string("+MAP") + (e.marked ? " {}" : "") + props;
    case EventKind::SequenceStart:
      return std::string("+SEQ") + (e.marked ? " []" : "") + props;
    case EventKind::MappingEnd:
      return "-MAP";
    case EventKind::SequenceEnd:
      return "-SEQ";
    case EventKind::Alias:
      return "=ALI *" + e.anchor;
    case EventKind::Scalar:
      break;
  }
  const char* style = ":";
  switch (e.style) {
    case ScalarStyle::SingleQuoted:
      style = "'";
      break;
    case ScalarStyle::DoubleQuoted:
      style = "\"";
      break;
    case ScalarStyle::Literal:
      style = "|";
      break;
    case ScalarStyle::Folded:
      style = ">";
      break;
    case ScalarStyle::Plain:
      break;
  }
  return "=VAL" + props + " " + style + escaped(std::string(e.value));
}

// The whole stream's events, one a line, or "error: ..." after those before the error.
std::string eventText(const std::string& yaml, bool& failed) {
  Parser parser(yaml);
  Event e;
  std::string out;
  failed = false;
  while (true) {
    const auto ok = parser.next(e);
    if (!ok) {
      failed = true;
      return out + "error: " + ok.error().message + "\n";
    }
    out += eventLine(e) + "\n";
    if (e.kind == EventKind::StreamEnd) return out;
  }
}

TEST(YamlSuite, EveryValidCaseGivesItsEvents) {
  SUITE_CASES(cases);
  size_t checked = 0;
  for (const SuiteCase& c : cases) {
    if (c.error) continue;
    bool failed = false;
    EXPECT_EQ(eventText(c.yaml, failed), readFile(c.dir / "test.event")) << c.name;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

TEST(YamlSuite, EveryErrorCaseIsRefused) {
  SUITE_CASES(cases);
  for (const SuiteCase& c : cases) {
    if (!c.error) continue;
    bool failed = false;
    const std::string events = eventText(c.yaml, failed);
    EXPECT_TRUE(failed) << c.name << " was accepted:\n" << events;
    EXPECT_FALSE(settings::readYaml(c.yaml).ok()) << c.name;
  }
}

// ---- values, as the core schema resolves them ----

using nlohmann::json;

bool matches(const std::string& s, bool (*ok)(char), size_t from = 0) {
  if (s.size() <= from) return false;
  for (size_t i = from; i < s.size(); ++i) {
    if (!ok(s[i])) return false;
  }
  return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]? ( . [0-9]+ | [0-9]+ ( . [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isFloat(const std::string& s) {
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  const size_t intStart = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  const bool intDigits = i > intStart;
  bool fracDigits = false;
  if (i < s.size() && s[i] == '.') {
    const size_t fracStart = ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
    fracDigits = i > fracStart;
  }
  if (!intDigits && !fracDigits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const size_t expStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == expStart) return false;
  }
  return i == s.size();
}

json scalarValue(const Event& e) {
  const std::string v(e.value);
  const bool plain = e.tag.empty() && e.style == ScalarStyle::Plain;
  if (!plain && e.tag != "tag:yaml.org,2002:null" && e.tag != "tag:yaml.org,2002:bool" &&
      e.tag != "tag:yaml.org,2002:int" && e.tag != "tag:yaml.org,2002:float") {
    return v;
  }
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return nullptr;
  if (v == "true" || v == "True" || v == "TRUE") return true;
  if (v == "false" || v == "False" || v == "FALSE") return false;
  const size_t sign = (v[0] == '-' || v[0] == '+') ? 1 : 0;
  if (matches(v, isDigit, sign)) return std::stoll(v);
  if (v.rfind("0o", 0) == 0 && matches(v, isOctal, 2)) return std::stoll(v.substr(2), nullptr, 8);
  if (v.rfind("0x", 0) == 0 && matches(v, isHexDigit, 2)) {
    return std::stoll(v.substr(2), nullptr, 16);
  }
  if (isFloat(v)) return std::stod(v);
  return v;
}

// Builds each document's value from the events, aliases copied.
class JsonBuilder {
 public:
  void event(const Event& e) {
    switch (e.kind) {
      case EventKind::DocumentStart:
        anchors_.clear();
        return;
      case EventKind::DocumentEnd:
        documents.push_back(std::move(root_));
        return;
      case EventKind::Scalar:
        return add(scalarValue(e), e.anchor);
      case EventKind::Alias:
        return add(anchors_[e.anchor], {});
      case EventKind::MappingStart:
        open_.push_back({json::object(), e.anchor, true, {}, false});
        return;
      case EventKind::SequenceStart:
        open_.push_back({json::array(), e.anchor, false, {}, false});
        return;
      case EventKind::MappingEnd:
      case EventKind::SequenceEnd: {
        Open o = std::move(open_.back());
        open_.pop_back();
        add(std::move(o.value), o.anchor);
        return;
      }
      default:
        return;
    }
  }
  std::vector<json> documents;

 private:
  struct Open {
    json value;
    std::string anchor;
    bool mapping;
    std::string key;
    bool haveKey;
  };
  void add(json v, const std::string& anchor) {
    if (!anchor.empty()) anchors_[anchor] = v;
    if (open_.empty()) {
      root_ = std::move(v);
      return;
    }
    Open& o = open_.back();
    if (!o.mapping) {
      o.value.push_back(std::move(v));
    } else if (!o.haveKey) {
      o.key = v.is_string() ? v.get<std::string>() : v.dump();
      o.haveKey = true;
    } else {
      o.value[o.key] = std::move(v);
      o.haveKey = false;
    }
  }
  std::map<std::string, json> anchors_;
  std::vector<Open> open_;
  json root_;
};

TEST(YamlSuite, EveryValidCaseGivesTheValuesOfItsJson) {
  SUITE_CASES(cases);
  size_t checked = 0;
  for (const SuiteCase& c : cases) {
    if (c.error || !fs::exists(c.dir / "in.json")) continue;
    ++checked;
    std::vector<json> expected;
    std::istringstream in(readFile(c.dir / "in.json"));
    while ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
      json j;
      in >> j;
      expected.push_back(std::move(j));
    }
    Parser parser(c.yaml);
    JsonBuilder builder;
    Event e;
    do {
      ASSERT_TRUE(parser.next(e).ok()) << c.name;
      builder.event(e);
    } while (e.kind != EventKind::StreamEnd);
    // A stream without documents stands for no value at all.
    EXPECT_EQ(json(builder.documents), json(expected)) << c.name;
  }
  EXPECT_GT(checked, 0u);
}

// The reasons the settings reader may refuse a file that YAML accepts: settings are keys and
// values, so a file is a mapping at the top; beyond that, its bounds.
constexpr std::string_view kAllowedRefusals[] = {
    "the top level must be a mapping",
    // Keys are compared as the core schema resolves them: two empty keys (2JQS) are both null,
    // one key to a YAML loader, though the suite's parser-level case has both.
    "duplicate key",
};

TEST(YamlSuite, TheSettingsReaderReadsEveryValidCaseOrSaysWhyNot) {
  SUITE_CASES(cases);
  for (const SuiteCase& c : cases) {
    if (c.error) continue;
    const auto result = settings::readYaml(c.yaml);
    if (result.ok()) continue;
    bool allowed = false;
    for (const std::string_view reason : kAllowedRefusals) {
      allowed |= result.error().message.find(reason) != std::string::npos;
    }
    EXPECT_TRUE(allowed) << c.name << ": " << result.error().message;
  }
}

}  // namespace

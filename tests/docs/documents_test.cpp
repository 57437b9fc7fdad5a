// The README and the manual page name every setting, environment variable and settings-file
// extension the program has, in its order, and nothing more: a setting or an extension added to
// the program fails here until both documents tell the user of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/settings_table.h"
#include "settings/formats.h"

namespace {

std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(MIRTH_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << relative;
  return text.str();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string uppered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

/// The text between `start` and the next occurrence of `end` after it; empty when absent.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  std::size_t from = text.find(start);
  if (from == std::string::npos) return {};
  from += start.size();
  std::size_t to = text.find(end, from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

/// Every match of the first group of `pattern` in `text`, in order.
std::vector<std::string> allOf(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

/// The first list "a, b, ..., z" that begins with `first`, line breaks read as blanks, as its
/// words.
std::vector<std::string> listFrom(std::string text, const std::string& first) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\\b" + first + "(, (or )?[a-z]+)+"))) return {};
  return allOf(m[0].str(), "([a-z]+)(,|$)");
}

struct Row {
  std::string key, variable, value;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.key << " " << row.variable << " " << row.value;
}

/// The program's settings as a user meets them: stored key, variable, default.
std::vector<Row> programSettings() {
  std::vector<Row> rows;
  for (const cmd::SettingDefault& setting : cmd::kSettings) {
    rows.push_back({lowered(setting.key), uppered(setting.key), setting.value()});
  }
  return rows;
}

std::vector<std::string> programExtensions() {
  return {settings::kExtensions.begin(), settings::kExtensions.end()};
}

TEST(Documents, TheReadmeSettingsTableIsTheProgramsTable) {
  std::string table = between(readSource("README.md"), "| setting | variable | default |", "\n\n");
  std::vector<Row> rows;
  std::regex row("\\n\\| `([^`]*)` \\| `([^`]*)` \\| `([^`]*)` \\|");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
       it != std::sregex_iterator(); ++it) {
    rows.push_back({(*it)[1], (*it)[2], (*it)[3]});
  }
  EXPECT_EQ(rows, programSettings());
}

TEST(Documents, ThePageListsEverySettingWithItsVariableAndDefault) {
  std::string page = readSource("docs/mirth-lantern.1");
  std::string section = between(page, "\n.SH SETTINGS\n", "\n.SH ");
  std::vector<Row> rows;
  std::regex entry("\\n\\.TP\\n\\.BR ([a-z]+) \" \\(\" ([A-Z]+) \"\\)\"\\nDefault \"([^\"]*)\"");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), entry);
       it != std::sregex_iterator(); ++it) {
    rows.push_back({(*it)[1], (*it)[2], (*it)[3]});
  }
  EXPECT_EQ(rows, programSettings());

  // ENVIRONMENT names the same variables, in the same order, on its one line of them.
  std::string environment = between(page, "\n.SH ENVIRONMENT\n", "\n.SH ");
  std::string line = between(environment, ".BR CONFIGHOME", "\n");
  std::vector<std::string> named = allOf("CONFIGHOME" + line, "([A-Z]+)");
  std::vector<std::string> variables;
  for (const Row& row : programSettings()) variables.push_back(row.variable);
  EXPECT_EQ(named, variables);
}

TEST(Documents, BothDocumentsGiveTheExtensionsInSearchOrder) {
  std::string readme = readSource("README.md");
  std::string files = between(readSource("docs/mirth-lantern.1"), "\n.SH FILES\n", "\n.SH ");
  EXPECT_EQ(listFrom(between(readme, "\n## Settings\n", "\n## "), "json"), programExtensions());
  EXPECT_EQ(listFrom(files, "json"), programExtensions());

  // The format table gives each extension a row, and no other.
  std::string table = between(readme, "| extension | read as |", "\n\n");
  std::vector<std::string> cells = allOf(table, "\\n\\| ([a-z, ]+) \\|");
  std::set<std::string> inTable;
  for (const std::string& cell : cells) {
    for (const std::string& name : allOf(cell, "([a-z]+)")) inTable.insert(name);
  }
  std::vector<std::string> sorted = programExtensions();
  EXPECT_EQ(inTable, std::set<std::string>(sorted.begin(), sorted.end()));
}

}  // namespace

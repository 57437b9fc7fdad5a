// INI files: "[section]" headers and "key = value" (or "key: value") lines. Every key lives in
// the table of its section, so that it is named section.key; keys above the first header belong
// to the section "DEFAULT". Section and key names are kept whole, dots included, and lowered as
// they are read, so that of two that differ only in case the later one decides.
// Comments are whole lines only, so a ';' or '#' inside a value is part of it. A line indented
// deeper than its key continues the key's value, joined to it with a line feed, as Python's
// configparser reads it. Lines may be of any length, and their bytes pass through as they are.

#include <string>
#include <string_view>

#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

ReadResult readIni(std::string_view text, std::shared_ptr<const std::string> owner) {
  Tree tree(text, std::move(owner));
  Node& root = tree.root();
  Budget budget;
  // DEFAULT is made on its first key only, so a file without such keys has no DEFAULT table.
  Node* section = nullptr;
  // The value being read, and the indentation of the line that began it (or of the last section
  // header): a line indented deeper continues the value on a line of its own. Blank lines
  // inside a value count only where another of its lines follows them; comments never do.
  // Its first line is a view of the file; continuation lines join it in `joined`.
  Node* value = nullptr;
  std::string_view firstLine;
  std::string joined;
  bool isJoined = false;
  size_t indent = 0;
  size_t blankLines = 0;
  const auto finishValue = [&] {
    if (value == nullptr) return;
    // Quotes go only when one pair encloses the whole value: "a" "b" keeps all four.
    std::string_view v = isJoined ? std::string_view(joined) : firstLine;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front() &&
        v.find(v.front(), 1) == v.size() - 1) {
      v = v.substr(1, v.size() - 2);
    }
    tree.setText(*value, v);
    value = nullptr;
  };
  size_t line = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    ++line;
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view raw = text.substr(pos, end - pos);
    const std::string_view content = trim(raw);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (content.empty()) {
      ++blankLines;
      continue;
    }
    if (content[0] == ';' || content[0] == '#') continue;
    const size_t lineIndent = static_cast<size_t>(content.data() - raw.data());
    if (value != nullptr && lineIndent > indent) {
      if (!isJoined) {
        joined.assign(firstLine);
        isJoined = true;
      }
      joined.append(blankLines + 1, '\n');
      joined.append(content);
      blankLines = 0;
      continue;
    }
    finishValue();
    indent = lineIndent;
    if (content[0] == '[') {
      // The name runs to the last ']' of the line, so that a glob's brackets ("[*.[ch]]") are
      // part of it, as configparser reads it.
      const size_t close = content.rfind(']');
      if (close == std::string_view::npos) return lineError(line, "section header without ']'");
      const std::string_view rest = trim(content.substr(close + 1));
      if (!rest.empty() && rest[0] != ';' && rest[0] != '#') {
        return lineError(line, "unexpected text after the section header");
      }
      const std::string_view name = trim(content.substr(1, close - 1));
      if (name.empty()) return lineError(line, "empty section name");
      // A section may come back later in the file; its keys join the ones it has.
      const bool added = tree.find(root, name) == nullptr;
      if (added && !budget.spend()) return Budget::exhausted();
      section = &tree.table(root, name);
      continue;
    }
    const size_t separator = content.find_first_of("=:");
    if (separator == std::string_view::npos) return lineError(line, "expected '=' or ':'");
    const std::string_view key = trim(content.substr(0, separator));
    if (key.empty()) return lineError(line, "empty key");
    if (section == nullptr) {
      if (!budget.spend()) return Budget::exhausted();
      section = &tree.table(root, "default");
    }
    if (!budget.spend()) return Budget::exhausted();
    value = &tree.putText(*section, key, {});
    firstLine = trim(content.substr(separator + 1));
    isJoined = false;
    blankLines = 0;
  }
  finishValue();
  return tree;
}

}  // namespace settings

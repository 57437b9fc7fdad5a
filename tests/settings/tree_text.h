#pragma once
// One line of text for a reader's result, so that a test case is one line: "a.b=1;c=[x,y]" for
// a tree, "error: <message>" for a failure.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "settings/value.h"

namespace settings_test {

/// Control bytes, backslashes and bytes outside ASCII written as escapes, so a case shows them.
inline std::string escapeText(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b >= 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

/// A key that could be mistaken for nesting or punctuation is quoted.
inline std::string keyText(std::string_view key) {
  if (!key.empty() && key.find_first_of(".=;\"[]{},") == std::string_view::npos) {
    return escapeText(key);
  }
  std::string quoted = "\"";
  quoted += escapeText(key);
  quoted += '"';
  return quoted;
}

/// The entries of a table in byte order of their keys, as a reader's tree is compared.
inline std::vector<const settings::Node*> sortedEntries(const settings::Tree& tree,
                                                        const settings::Node& table) {
  std::vector<const settings::Node*> entries;
  for (const settings::Node& child : tree.children(table)) entries.push_back(&child);
  std::sort(entries.begin(), entries.end(),
            [](const settings::Node* a, const settings::Node* b) { return a->key() < b->key(); });
  return entries;
}

inline void appendTree(std::string& out, const settings::Tree& tree, const settings::Node& v,
                       const std::string& prefix, bool& first);

inline void appendValue(std::string& out, const settings::Tree& tree, const settings::Node& v) {
  switch (v.kind()) {
    case settings::Kind::Scalar:
      out += escapeText(v.text());
      break;
    case settings::Kind::List: {
      out += '[';
      bool firstItem = true;
      for (const settings::Node& item : tree.children(v)) {
        if (!firstItem) out += ',';
        firstItem = false;
        appendValue(out, tree, item);
      }
      out += ']';
      break;
    }
    case settings::Kind::Table: {
      out += '{';
      bool first = true;
      appendTree(out, tree, v, "", first);
      out += '}';
      break;
    }
    case settings::Kind::Removed:
      out += "removed?";
      break;
  }
}

// Every leaf as path=value, parted by ';'; an empty table below the top shows as path={}.
inline void appendTree(std::string& out, const settings::Tree& tree, const settings::Node& v,
                       const std::string& prefix, bool& first) {
  for (const settings::Node* child : sortedEntries(tree, v)) {
    const std::string path =
        prefix.empty() ? keyText(child->key()) : prefix + "." + keyText(child->key());
    if (child->isTable() && child->size() != 0) {
      appendTree(out, tree, *child, path, first);
      continue;
    }
    if (!first) out += ';';
    first = false;
    out += path;
    out += '=';
    appendValue(out, tree, *child);
  }
}

inline std::string treeText(const settings::Tree& tree) {
  std::string out;
  bool first = true;
  appendTree(out, tree, tree.root(), "", first);
  return out;
}

inline std::string treeText(const base::Result<settings::Tree>& result) {
  if (!result.ok()) return "error: " + result.error().message;
  return treeText(*result);
}

/// One reader case: the file's text and the tree (or "error: ...") it gives.
struct Case {
  std::string_view input;
  std::string_view expected;
};

/// `part` written `times` times after `prefix`: the shape of deeply nested or huge inputs.
inline std::string repeat(std::string_view part, size_t times, std::string prefix = {}) {
  prefix.reserve(prefix.size() + part.size() * times);
  for (size_t i = 0; i < times; ++i) prefix += part;
  return prefix;
}

}  // namespace settings_test

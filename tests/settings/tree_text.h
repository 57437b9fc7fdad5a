#pragma once
// One line of text for a reader's result, so that a test case is one line: "a.b=1;c=[x,y]" for
// a tree, "error: <message>" for a failure.

#include <string>
#include <string_view>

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

inline void appendTree(std::string& out, const settings::Value& v, const std::string& prefix,
                       bool& first);

inline void appendValue(std::string& out, const settings::Value& v) {
  switch (v.kind) {
    case settings::Value::Kind::Scalar:
      out += escapeText(v.scalar);
      break;
    case settings::Value::Kind::List:
      out += '[';
      for (size_t i = 0; i < v.list.size(); ++i) {
        if (i != 0) out += ',';
        appendValue(out, v.list[i]);
      }
      out += ']';
      break;
    case settings::Value::Kind::Table: {
      out += '{';
      bool first = true;
      appendTree(out, v, "", first);
      out += '}';
      break;
    }
  }
}

// Every leaf as path=value, parted by ';'; an empty table below the top shows as path={}.
inline void appendTree(std::string& out, const settings::Value& v, const std::string& prefix,
                       bool& first) {
  for (const auto& [key, child] : v.table) {
    const std::string path = prefix.empty() ? keyText(key) : prefix + "." + keyText(key);
    if (child.kind == settings::Value::Kind::Table && !child.table.empty()) {
      appendTree(out, child, path, first);
      continue;
    }
    if (!first) out += ';';
    first = false;
    out += path;
    out += '=';
    appendValue(out, child);
  }
}

inline std::string treeText(const base::Result<settings::Value>& result) {
  if (!result.ok()) return "error: " + result.error().message;
  if (result->kind != settings::Value::Kind::Table) return "not a table";
  std::string out;
  bool first = true;
  appendTree(out, *result, "", first);
  return out;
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

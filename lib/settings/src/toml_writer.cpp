/*
 * Turns a settings tree into TOML text with one "dotted.key = value" line per leaf and no table
 * headers. collectLeaves walks the tables depth first, growing two key buffers on the way down and
 * cutting them back on the way up. appendValue writes each leaf's value and calls collectLeaves
 * again for a table inside a list, which becomes an inline table. The leaves are sorted before
 * they are joined, so the output does not follow the tree's own order.
 */
#include "settings/toml_writer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "text.h"

namespace settings {
namespace {

// An empty key is not bare: it has to be written as "".
bool isBareKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

void appendBasicString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t start = i;
      if (nextCodePoint(text, i) < 0) {
        // TOML text must be UTF-8: U+FFFD for each byte that starts no character, so that the
        // count of replacements shows how many bytes were lost.
        out += "\xEF\xBF\xBD";
        // The decoder may have moved past several bytes, so the index goes back to the second of
        // them. A cut-off E2 82 thus gives two replacements, one for each byte.
        i = start + 1;
      } else {
        out.append(text.substr(start, i - start));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void appendKey(std::string& out, std::string_view key) {
  if (isBareKey(key)) {
    out += key;
  } else {
    appendBasicString(out, key);
  }
}

// Declared ahead because collectLeaves and appendValue call each other.
void appendValue(std::string& out, const Tree& tree, const Node& value);

// Leaves of a table as (dotted key for ordering, "key = value" text).
void collectLeaves(const Tree& tree, const Node& table, std::string& sortKey, std::string& tomlKey,
                   std::vector<std::pair<std::string, std::string>>& out) {
  for (const Node& value : tree.children(table)) {
    const std::string_view key = value.key();
    const size_t sortMark = sortKey.size();
    const size_t tomlMark = tomlKey.size();
    // Only the TOML key tells whether this is the first part: an empty key leaves the sort key
    // empty but is written as "".
    if (!tomlKey.empty()) {
      sortKey += '.';
      tomlKey += '.';
    }
    // The sort key takes the raw name, the TOML key the quoted one where needed: "my key" under
    // "a" sorts as a.my key and is written a."my key".
    sortKey += key;
    appendKey(tomlKey, key);
    // A table adds no line of its own, so an empty one below the starting table leaves no trace.
    if (value.isTable()) {
      collectLeaves(tree, value, sortKey, tomlKey, out);
    } else {
      std::string line = tomlKey;
      line += " = ";
      appendValue(line, tree, value);
      out.emplace_back(sortKey, std::move(line));
    }
    // Both buffers go back to the parent's key for the next sibling: "server.port" is cut to
    // "server" before ".host" is added.
    sortKey.resize(sortMark);
    tomlKey.resize(tomlMark);
  }
}

void appendValue(std::string& out, const Tree& tree, const Node& value) {
  switch (value.kind()) {
    case Kind::Scalar:
      appendBasicString(out, value.text());
      break;
    case Kind::List: {
      out += '[';
      bool first = true;
      for (const Node& item : tree.children(value)) {
        if (!first) out += ", ";
        first = false;
        appendValue(out, tree, item);
      }
      out += ']';
      break;
    }
    case Kind::Removed:
      break;
    case Kind::Table: {
      std::vector<std::pair<std::string, std::string>> leaves;
      std::string sortKey;
      std::string tomlKey;
      collectLeaves(tree, value, sortKey, tomlKey, leaves);
      // Pairs compare by sort key first and by the written line on a tie.
      std::sort(leaves.begin(), leaves.end());
      out += '{';
      for (size_t i = 0; i < leaves.size(); ++i) {
        // Two leaves give { a = "1", b = "2" }, and none gives {}.
        out += i > 0 ? ", " : " ";
        out += leaves[i].second;
      }
      out += leaves.empty() ? "}" : " }";
      break;
    }
  }
}

}  // namespace

std::string toTomlText(const Tree& tree) {
  std::vector<std::pair<std::string, std::string>> leaves;
  std::string sortKey;
  std::string tomlKey;
  collectLeaves(tree, tree.root(), sortKey, tomlKey, leaves);
  // Each line carries its full key from the root, so reordering lines cannot move a value into
  // another table.
  std::sort(leaves.begin(), leaves.end());
  std::string text;
  for (const auto& leaf : leaves) {
    text += leaf.second;
    text += '\n';
  }
  return text;
}

}  // namespace settings

// Reads files as the store would and prints, one line each, "error" or the tree as JSON (keys
// as the reader stored them, every scalar a string), for the reference test to compare.
//
//   settings_parse EXTENSION FILE...

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "settings/formats.h"

namespace {

void appendString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

void appendJson(std::string& out, const settings::Tree& tree, const settings::Node& v) {
  switch (v.kind()) {
    case settings::Kind::Scalar:
      appendString(out, v.text());
      return;
    case settings::Kind::List:
    case settings::Kind::Table: {
      const bool table = v.isTable();
      // Keys in byte order, so that the output compares as text.
      std::vector<const settings::Node*> children;
      for (const settings::Node& child : tree.children(v)) children.push_back(&child);
      if (table) {
        std::sort(
            children.begin(), children.end(),
            [](const settings::Node* a, const settings::Node* b) { return a->key() < b->key(); });
      }
      out += table ? '{' : '[';
      bool first = true;
      for (const settings::Node* child : children) {
        if (!first) out += ',';
        first = false;
        if (table) {
          appendString(out, child->key());
          out += ':';
        }
        appendJson(out, tree, *child);
      }
      out += table ? '}' : ']';
      return;
    }
    case settings::Kind::Removed:
      return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const settings::Format* format = settings::formatFor(argv[1]);
  if (format == nullptr) return 2;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tree = settings::parseText(*format, text);
    std::string line;
    if (tree) {
      appendJson(line, *tree, tree->root());
    } else {
      line = "error";
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

// Reads files as the store would and prints, one line each, "error" or the tree as JSON (keys
// as the reader stored them, every scalar a string), for the reference test to compare.
//
//   settings_parse EXTENSION FILE...

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/formats.h"

namespace {

void appendString(std::string& out, const std::string& s) {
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

void appendJson(std::string& out, const settings::Value& v) {
  switch (v.kind) {
    case settings::Value::Kind::Scalar:
      appendString(out, v.scalar);
      return;
    case settings::Value::Kind::List:
      out += '[';
      for (size_t i = 0; i < v.list.size(); ++i) {
        if (i > 0) out += ',';
        appendJson(out, v.list[i]);
      }
      out += ']';
      return;
    case settings::Value::Kind::Table: {
      out += '{';
      bool first = true;
      for (const auto& [key, child] : v.table) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendJson(out, child);
      }
      out += '}';
      return;
    }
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
      appendJson(line, *tree);
    } else {
      line = "error";
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

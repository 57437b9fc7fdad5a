// dotenv files: KEY=VALUE lines as a shell would source them, without the shell. Keys stay flat
// exactly as written (a dot in a key is part of its name, as in an environment variable), and
// nothing is expanded: "${HOME}" is kept as text. The bytes of values pass through as they are.

#include <string>
#include <string_view>

#include "settings/value.h"

namespace settings {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  base::Result<Value> read() {
    Value root = Value::makeTable();
    std::string value;
    while (pos_ < text_.size()) {
      skipBlanks();
      if (atLineEnd()) {
        endLine();
        continue;
      }
      if (text_[pos_] == '#') {
        skipToLineEnd();
        endLine();
        continue;
      }
      // "export KEY=..." as a shell file would say it; "export = 1" still names "export".
      if (text_.substr(pos_, 6) == "export" && pos_ + 6 < text_.size() &&
          isBlank(text_[pos_ + 6])) {
        const size_t word = pos_;
        pos_ += 6;
        skipBlanks();
        if (pos_ == text_.size() || !isKeyChar(text_[pos_])) pos_ = word;
      }
      const size_t keyStart = pos_;
      while (pos_ < text_.size() && isKeyChar(text_[pos_])) ++pos_;
      const std::string_view key = text_.substr(keyStart, pos_ - keyStart);
      if (key.empty()) return error(line_, "expected a variable name");
      skipBlanks();
      if (pos_ == text_.size() || text_[pos_] != '=') {
        return error(line_, "expected '=' after " + std::string(key));
      }
      ++pos_;
      skipBlanks();
      const size_t valueLine = line_;
      value.clear();
      if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '"')) {
        if (!readQuoted(value)) return error(valueLine, "unterminated quoted value");
        skipBlanks();
        if (!atLineEnd() && text_[pos_] != '#') {
          return error(line_, "unexpected text after the closing quote");
        }
        skipToLineEnd();
      } else {
        readUnquoted(value);
      }
      endLine();
      root.table.insert_or_assign(std::string(key), Value::text(value));
    }
    return root;
  }

 private:
  bool atLineEnd() const {
    return pos_ == text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r';
  }
  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }
  void skipToLineEnd() {
    while (!atLineEnd()) ++pos_;
  }
  // Moves past "\n", "\r\n" or a lone "\r".
  void endLine() {
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    ++line_;
  }

  // The rest of the line, trimmed; a '#' after a blank starts a comment.
  void readUnquoted(std::string& out) {
    const size_t start = pos_;
    size_t end = pos_;
    while (!atLineEnd()) {
      if (text_[pos_] == '#' && isBlank(text_[pos_ - 1])) break;  // '=' precedes the value
      ++pos_;
      end = pos_;
    }
    while (end > start && isBlank(text_[end - 1])) --end;
    out.assign(text_.substr(start, end - start));
    skipToLineEnd();
  }

  // A single-quoted value is literal; a double-quoted one knows \n \t \r \" \\ and keeps any
  // other backslash as it is, so that Windows paths survive. Both may span lines; a line end
  // inside is kept as "\n" whatever its form in the file.
  bool readQuoted(std::string& out) {
    const char quote = text_[pos_++];
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == quote) return true;
      if (c == '\r' || c == '\n') {
        if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        out += '\n';
        ++line_;
        continue;
      }
      if (c == '\\' && quote == '"' && pos_ < text_.size()) {
        switch (text_[pos_]) {
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'r':
            out += '\r';
            break;
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          default:
            out += '\\';
            continue;
        }
        ++pos_;
        continue;
      }
      out += c;
    }
    return false;
  }

  static base::Error error(size_t line, std::string_view what) {
    return base::Error{"line " + std::to_string(line) + ": " + std::string(what)};
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

}  // namespace

base::Result<Value> readDotenv(std::string_view text) {
  // A byte order mark that an editor put in front would otherwise break the first key.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return Reader(text).read();
}

}  // namespace settings

// dotenv files: KEY=VALUE lines as a shell would source them, without the shell, read the way
// python-dotenv reads them. Keys stay flat (a dot in a key is part of its name, as in an
// environment variable), and nothing is expanded: "${HOME}" is kept as text. The bytes of
// values pass through as they are.

#include <string>
#include <string_view>

#include "settings/value.h"
#include "text.h"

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
    Budget budget;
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
      const size_t lineStart = pos_;
      const size_t lineNumber = line_;
      if (!binding(value)) {
        // What the widely used readers skip (python-dotenv among them) is skipped here too: a
        // line without "=", a bare "export NAME", a name outside the usual characters, text
        // after a closing quote, an unterminated quote. The rest of the file still counts.
        pos_ = lineStart;
        line_ = lineNumber;
        skipToLineEnd();
        endLine();
        continue;
      }
      if (!budget.spend()) return Budget::exhausted();
      if (unset_) {
        unset_ = false;
        root.table.erase(lowerAscii(key_));
        continue;
      }
      // Lowered here, so that of two names that differ only in case the later one wins.
      root.table.insert_or_assign(lowerAscii(key_), Value::text(value));
    }
    return root;
  }

 private:
  // One "NAME=value" line (or several, for a quoted value that spans lines), ended by its line
  // end; false for a line to skip.
  bool binding(std::string& value) {
    // "export KEY=..." as a shell file would say it; "export = 1" still names "export".
    if (text_.substr(pos_, 6) == "export" && pos_ + 6 < text_.size() && isBlank(text_[pos_ + 6])) {
      const size_t word = pos_;
      pos_ += 6;
      skipBlanks();
      if (pos_ == text_.size() || !isKeyChar(text_[pos_])) pos_ = word;
    }
    const size_t keyStart = pos_;
    while (pos_ < text_.size() && isKeyChar(text_[pos_])) ++pos_;
    key_ = text_.substr(keyStart, pos_ - keyStart);
    if (key_.empty()) return false;
    skipBlanks();
    if (atLineEnd() || text_[pos_] == '#') {
      // A name alone ("NAME", "export NAME") sets nothing, and python-dotenv lets it unset
      // what an earlier line gave the name.
      skipToLineEnd();
      endLine();
      unset_ = true;
      return true;
    }
    if (text_[pos_] != '=') return false;
    ++pos_;
    skipBlanks();
    value.clear();
    if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '"')) {
      if (!readQuoted(value)) return false;
      skipBlanks();
      if (!atLineEnd() && text_[pos_] != '#') return false;
      skipToLineEnd();
    } else {
      readUnquoted(value);
    }
    endLine();
    return true;
  }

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

  // The rest of the line, trimmed; a '#' after a blank inside the value starts a comment (one
  // that begins the value is part of it, as python-dotenv reads "A= #x").
  void readUnquoted(std::string& out) {
    const size_t start = pos_;
    size_t end = pos_;
    while (!atLineEnd()) {
      if (text_[pos_] == '#' && pos_ > start && isBlank(text_[pos_ - 1])) break;
      ++pos_;
      end = pos_;
    }
    while (end > start && isBlank(text_[end - 1])) --end;
    out.assign(text_.substr(start, end - start));
    skipToLineEnd();
  }

  // A single-quoted value knows only \' and \\; a double-quoted one knows \a \b \f \n \r \t
  // \v \' \" \\ (python-dotenv's set); any other backslash stays as it is, so that Windows
  // paths survive. Both may span lines; a line end inside is kept as "\n" whatever its form in
  // the file.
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
      if (c == '\\' && quote == '\'' && pos_ < text_.size() &&
          (text_[pos_] == '\'' || text_[pos_] == '\\')) {
        out += text_[pos_++];
        continue;
      }
      if (c == '\\' && quote == '"' && pos_ < text_.size()) {
        // python-dotenv's escapes; a backslash before anything else stays as it is.
        if (const auto escaped = letterEscape(text_[pos_], "abfv'ntr\"\\")) {
          out += *escaped;
          ++pos_;
        } else {
          out += '\\';
        }
        continue;
      }
      out += c;
    }
    return false;
  }

  std::string_view text_;
  std::string_view key_;
  bool unset_ = false;  // the binding just read was a name alone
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

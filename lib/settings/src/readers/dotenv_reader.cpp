// dotenv files: KEY=VALUE lines as a shell would source them, without the shell, read the way
// python-dotenv reads them. Keys stay flat (a dot in a key is part of its name, as in an
// environment variable), and nothing is expanded: "${HOME}" is kept as text. The bytes of
// values pass through as they are.

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "settings/value.h"
#include "text.h"

namespace settings {
namespace {

// The length of the blank outside ASCII at text[pos], or 0.
size_t wideBlankAt(std::string_view text, size_t pos) {
  const base::Utf8Step step = base::decodeUtf8(text, pos);
  if (!step.valid()) return 0;
  const char32_t cp = step.cp;
  const bool blank = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                     cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return blank ? step.length : 0;
}

// The length of the blank at text[pos], or 0: every character Python counts as whitespace but
// the line ends, as python-dotenv's patterns do (U+00A0 and U+3000 among them). ASCII, which
// nearly every byte of a file is, is answered in line.
inline size_t blankAt(std::string_view text, size_t pos) {
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1F);
  return wideBlankAt(text, pos);
}

class Reader {
 public:
  Reader(std::string_view text, std::shared_ptr<const std::string> owner)
      : text_(text), tree_(text, std::move(owner)) {}

  ReadResult read() {
    Node& root = tree_.root();
    Budget budget;
    std::string_view value;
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
      if (!binding(value)) {
        // What the widely used readers skip (python-dotenv among them) is skipped here too: a
        // line without "=", a blank inside a name, text after a closing quote, an unterminated
        // quote. The rest of the line where the binding failed goes with it (an unterminated
        // quote fails where it opens); the rest of the file still counts.
        skipToLineEnd();
        endLine();
        continue;
      }
      if (!budget.spend()) return Budget::exhausted();
      if (unset_) {
        unset_ = false;
        tree_.remove(root, key_);
        continue;
      }
      // Lowered by the tree, so that of two names that differ only in case the later one wins.
      tree_.putText(root, key_, value);
    }
    return std::move(tree_);
  }

 private:
  // One "NAME=value" line (or several, for a quoted name or value that spans lines), ended by
  // its line end; false for a line to skip, with pos_ where the reading failed.
  bool binding(std::string_view& value) {
    // "export KEY=..." as a shell file would say it. "export" with no name after it is no
    // binding, while "export=1" and "export" alone name "export".
    if (text_.substr(pos_, 6) == "export" && pos_ + 6 < text_.size() && isBlank(pos_ + 6)) {
      pos_ += 6;
      skipBlanks();
      if (atLineEnd() || text_[pos_] == '#' || text_[pos_] == '=') return false;
    }
    if (!name()) return false;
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

  // A name in single quotes (anything but a quote, line ends included, taken as it stands), or
  // one that runs up to a blank, "=" or "#" and does not begin with a quote; a double quote is
  // part of a name like any other character.
  bool name() {
    if (text_[pos_] == '\'') {
      const size_t open = pos_++;
      const size_t close = text_.find('\'', pos_);
      if (close == std::string_view::npos || close == pos_) {
        pos_ = open;
        return false;
      }
      key_ = asRead(close, keyCopy_);
      pos_ = close + 1;
      return atLineEnd() || text_[pos_] == '=' || text_[pos_] == '#' || isBlank(pos_);
    }
    const size_t start = pos_;
    while (!atLineEnd() && text_[pos_] != '=' && text_[pos_] != '#' && !isBlank(pos_)) ++pos_;
    key_ = text_.substr(start, pos_ - start);
    return !key_.empty();
  }

  bool isBlank(size_t pos) const { return blankAt(text_, pos) > 0; }
  bool atLineEnd() const {
    return pos_ == text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r';
  }
  void skipBlanks() {
    while (pos_ < text_.size()) {
      const size_t blank = blankAt(text_, pos_);
      if (blank == 0) break;
      pos_ += blank;
    }
  }
  void skipToLineEnd() {
    while (!atLineEnd()) ++pos_;
  }
  // Moves past "\n", "\r\n" or a lone "\r".
  void endLine() {
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }
  // Appends the character at pos_ and moves past it; a line end inside quotes is kept as "\n"
  // whatever its form in the file, as reading the file as text gives it.
  void appendLineEnding(std::string& out) {
    const char c = text_[pos_];
    if (c == '\r' || c == '\n') {
      endLine();
      out += '\n';
      return;
    }
    out += c;
    ++pos_;
  }

  // The text from pos_ up to `end` as a name or value reads it: a view into the file, unless a
  // "\r" in it is to be read as "\n", when it is built in `copy`.
  std::string_view asRead(size_t end, std::string& copy) {
    const std::string_view span = text_.substr(pos_, end - pos_);
    if (span.find('\r') == std::string_view::npos) return span;
    copy.clear();
    while (pos_ < end) appendLineEnding(copy);
    return copy;
  }

  // The rest of the line, trimmed; a '#' after a blank inside the value starts a comment (one
  // that begins the value is part of it, as python-dotenv reads "A= #x").
  void readUnquoted(std::string_view& out) {
    const size_t start = pos_;
    size_t end = pos_;
    bool afterBlank = false;
    while (!atLineEnd()) {
      if (const size_t blank = blankAt(text_, pos_); blank > 0) {
        pos_ += blank;
        afterBlank = true;
        continue;
      }
      if (text_[pos_] == '#' && afterBlank) break;
      ++pos_;
      end = pos_;
      afterBlank = false;
    }
    out = text_.substr(start, end - start);
    skipToLineEnd();
  }

  // A quoted value ends at the first quote that no backslash escapes. Where none is left in the
  // file, the last escaped quote closes it after all, its backslash kept as text, so that
  // 'C:\temp\' is the path python-dotenv reads. A single-quoted value then knows only \' and
  // \\; a double-quoted one knows \a \b \f \n \r \t \v \' \" \\ (python-dotenv's set); any other
  // backslash stays as it is, so that Windows paths survive. Both may span lines. One with no
  // quote to close it fails where it opens.
  bool readQuoted(std::string_view& out) {
    const size_t open = pos_;
    const char quote = text_[pos_];
    size_t close = std::string_view::npos;
    size_t lastEscaped = std::string_view::npos;
    for (size_t i = open + 1; i < text_.size(); ++i) {
      if (text_[i] == quote) {
        close = i;
        break;
      }
      if (text_[i] == '\\' && i + 1 < text_.size() && text_[i + 1] == quote) lastEscaped = ++i;
    }
    if (close == std::string_view::npos) close = lastEscaped;
    if (close == std::string_view::npos) return false;
    const std::string_view escapes = quote == '\'' ? "'\\" : "abfv'ntr\"\\";
    pos_ = open + 1;
    // Most values hold no backslash: they are read as they stand in the file.
    if (text_.substr(pos_, close - pos_).find('\\') == std::string_view::npos) {
      out = asRead(close, valueCopy_);
      pos_ = close + 1;
      return true;
    }
    valueCopy_.clear();
    while (pos_ < close) {
      if (text_[pos_] == '\\' && pos_ + 1 < close) {
        if (const auto escaped = letterEscape(text_[pos_ + 1], escapes)) {
          valueCopy_ += *escaped;
          pos_ += 2;
          continue;
        }
      }
      appendLineEnding(valueCopy_);
    }
    out = valueCopy_;
    pos_ = close + 1;
    return true;
  }

  std::string_view text_;
  std::string_view key_;   // the name just read: into the file, or into keyCopy_
  std::string keyCopy_;    // a quoted name whose line ends were rewritten
  std::string valueCopy_;  // a value whose escapes or line ends were rewritten
  bool unset_ = false;     // the binding just read was a name alone
  size_t pos_ = 0;
  Tree tree_;
};

}  // namespace

ReadResult readDotenv(std::string_view text, std::shared_ptr<const std::string> owner) {
  return Reader(text, std::move(owner)).read();
}

}  // namespace settings

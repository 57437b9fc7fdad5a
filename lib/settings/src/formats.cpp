#include "settings/formats.h"

#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "text.h"

namespace settings {
namespace {

// The text encodings a YAML stream may be in (YAML 1.2.2 section 5.2).
enum class Unicode { Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le };

// The encoding named by a byte order mark, or else by the pattern of NUL bytes in front: a
// stream begins with an ASCII character, so its first unit shows the width and byte order.
Unicode detectUnicode(std::string_view b, size_t& bomLength) {
  auto at = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : -1; };
  bomLength = 0;
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) {
    bomLength = 4;
    return Unicode::Utf32Be;
  }
  if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) > 0) return Unicode::Utf32Be;
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
    bomLength = 4;
    return Unicode::Utf32Le;
  }
  if (at(0) > 0 && at(1) == 0 && at(2) == 0 && at(3) == 0) return Unicode::Utf32Le;
  if (at(0) == 0xFE && at(1) == 0xFF) {
    bomLength = 2;
    return Unicode::Utf16Be;
  }
  if (at(0) == 0 && at(1) > 0) return Unicode::Utf16Be;
  if (at(0) == 0xFF && at(1) == 0xFE) {
    bomLength = 2;
    return Unicode::Utf16Le;
  }
  if (at(0) > 0 && at(1) == 0) return Unicode::Utf16Le;
  return Unicode::Utf8;
}

// The UTF-8 form of a UTF-16 or UTF-32 text; an error for a cut unit, a lone surrogate or a
// value beyond U+10FFFF, which no Unicode text holds.
base::Result<std::string> toUtf8(std::string_view b, Unicode encoding) {
  const bool wide = encoding == Unicode::Utf32Be || encoding == Unicode::Utf32Le;
  const bool big = encoding == Unicode::Utf16Be || encoding == Unicode::Utf32Be;
  const size_t width = wide ? 4 : 2;
  if (b.size() % width != 0) return base::Error{"text ends inside a character"};
  auto unit = [&](size_t i) {
    uint32_t v = 0;
    for (size_t k = 0; k < width; ++k) {
      const uint32_t byte = static_cast<unsigned char>(b[i + (big ? k : width - 1 - k)]);
      v = v << 8 | byte;
    }
    return v;
  };
  std::string out;
  out.reserve(b.size());
  for (size_t i = 0; i < b.size(); i += width) {
    uint32_t cp = unit(i);
    if (!wide && cp >= 0xD800 && cp <= 0xDBFF && i + 2 < b.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return base::Error{wide ? "not UTF-32" : "not UTF-16"};
    }
    base::appendUtf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

std::string latin1ToUtf8(std::string_view b) {
  std::string out;
  out.reserve(b.size() * 2);
  for (const char c : b) base::appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace

const Format* formatFor(std::string_view extension) {
  for (const Format& format : kFormats) {
    if (format.extension == extension) return &format;
  }
  return nullptr;
}

ReadResult parseText(const Format& format, std::string_view bytes,
                     std::shared_ptr<const std::string> owner) {
  std::string converted;
  std::string_view text = bytes;
  switch (format.encoding) {
    case Encoding::Utf8:
      break;
    case Encoding::Unicode: {
      size_t bom = 0;
      const Unicode encoding = detectUnicode(bytes, bom);
      if (encoding != Unicode::Utf8) {
        auto utf8 = toUtf8(bytes.substr(bom), encoding);
        if (!utf8) return utf8.error();
        converted = std::move(*utf8);
        text = converted;
      }
      break;
    }
    case Encoding::Utf8OrLatin1:
      // Valid UTF-8 is almost never meant as Latin-1 (it would need a letter followed by one or
      // more symbols from the upper half in just the right pattern), so the choice is safe.
      if (!base::isValidUtf8(bytes)) {
        converted = latin1ToUtf8(bytes);
        text = converted;
      }
      break;
  }
  // Converted text becomes the tree's own, so its texts may point into it as into the file's.
  if (!converted.empty()) {
    auto own = std::make_shared<const std::string>(std::move(converted));
    text = *own;
    owner = std::move(own);
  }
  // Editors on some systems put a byte order mark in front of every file they save; it is no
  // content in any format we read, so no reader sees it (YAML's own marks inside a stream are
  // that reader's business).
  text = withoutByteOrderMark(text);
  // No format we read allows these, and a reader that let one through would hand the program
  // keys or values it cannot show or write back.
  if (text.find('\0') != std::string_view::npos) return base::Error{"NUL byte in settings file"};
  if (!base::isValidUtf8(text)) return base::Error{"settings file is not UTF-8"};
  // The readers refuse a top level that is not a table: a Tree always has one.
  return format.read(text, std::move(owner));
}

}  // namespace settings

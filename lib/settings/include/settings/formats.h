#pragma once
// The one list of settings file formats: the extension the search looks for, in the order it
// tries them, the reader that parses it, and the text encodings the format admits. The store
// and the fuzz targets both read through parseText, so a format is added here and nowhere else.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "settings/value.h"

namespace settings {

/// What a format's definition says its text is. The bytes are brought to UTF-8 and checked for
/// NUL bytes and ill-formed UTF-8 before any reader sees them.
enum class Encoding {
  Utf8,         ///< UTF-8 only (JSON: RFC 8259 section 8.1; TOML; and our own readers)
  Unicode,      ///< UTF-8, UTF-16 or UTF-32, by byte order mark or by the first bytes (YAML)
  Utf8OrLatin1  ///< UTF-8 when the bytes are valid UTF-8, ISO 8859-1 otherwise (properties)
};

using Reader = ReadResult (*)(std::string_view, std::shared_ptr<const std::string>);

struct Format {
  std::string_view extension;
  Reader read;
  Encoding encoding;
};

/// Every format the search knows, in the order it tries their extensions. Each reader has a fuzz
/// target, named in fuzz/CMakeLists.txt; the build checks that the two lists agree.
inline constexpr Format kFormats[] = {
    {"json", readJson, Encoding::Utf8},
    {"toml", readToml, Encoding::Utf8},
    {"yaml", readYaml, Encoding::Unicode},
    {"yml", readYaml, Encoding::Unicode},
    {"properties", readProperties, Encoding::Utf8OrLatin1},
    {"props", readProperties, Encoding::Utf8OrLatin1},
    {"prop", readProperties, Encoding::Utf8OrLatin1},
    {"hcl", readHcl, Encoding::Utf8},
    {"dotenv", readDotenv, Encoding::Utf8},
    {"env", readDotenv, Encoding::Utf8},
    {"ini", readIni, Encoding::Utf8},
};

/// The extensions of kFormats, in the same order.
inline constexpr auto kExtensions = [] {
  std::array<std::string_view, std::size(kFormats)> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = kFormats[i].extension;
  return names;
}();

/// The format of `extension`, or nullptr when no format has it.
const Format* formatFor(std::string_view extension);

/// Reads the whole content of a settings file as `format`: brought to UTF-8 as its encoding
/// says, refused when it holds a NUL byte or ill-formed UTF-8, parsed, and required to be a
/// table at the top. Texts of the tree may point into `bytes` when `owner` holds them (the tree
/// then keeps `owner`); without an owner they are copied.
ReadResult parseText(const Format& format, std::string_view bytes,
                     std::shared_ptr<const std::string> owner = {});

}  // namespace settings

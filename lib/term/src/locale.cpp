/*
 * Picks the locale from the environment and judges by its name alone whether its character set is
 * UTF-8 or ASCII; the system's locale data is not consulted.
 */
#include "term/locale.h"

#include <cstdlib>
#include <initializer_list>
#include <optional>

namespace term {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The character set a locale names once any "@modifier" is gone: "us-ascii" for C and POSIX,
// nullopt for a locale without "." (which means UTF-8).
std::optional<std::string_view> charsetOf(std::string_view locale) {
  // The modifier goes first, or it would end up in the character set: "de_DE.ISO-8859-15@euro"
  // must give "ISO-8859-15".
  locale = locale.substr(0, locale.find('@'));
  if (locale == "C" || locale == "POSIX") return "us-ascii";
  size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return locale.substr(dot + 1);
}

bool oneOf(std::string_view charset, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (equalsIgnoringCase(charset, name)) return true;
  }
  return false;
}

}  // namespace

std::string localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable with a value wins, and one that is set but empty counts as unset.
    if (value && *value) return value;
  }
  return "";
}

bool charsetSupported(std::string_view locale) {
  auto charset = charsetOf(locale);
  return !charset || oneOf(*charset, {"utf-8", "utf8", "us-ascii", "ascii", "iso646"});
}

// Not the opposite of charsetSupported: a UTF-8 locale is supported and gives false here, as does
// one that names no character set.
bool asciiOnly(std::string_view locale) {
  auto charset = charsetOf(locale);
  return charset && oneOf(*charset, {"us-ascii", "ascii", "iso646"});
}

}  // namespace term

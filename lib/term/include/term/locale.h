#pragma once
// The character set the program may write in, decided by the locale variables alone (the C
// library's locale is never switched, so nothing here depends on installed locales).

#include <string>
#include <string_view>

namespace term {

/// The locale that decides the character set: the first non-empty of LC_ALL, LC_CTYPE, LANG.
std::string localeFromEnvironment();
/// Whether the character set of `locale` is one we can draw in: UTF-8 or US-ASCII. "C" and
/// "POSIX" are US-ASCII; the set is what follows the first "." once any "@modifier" is gone;
/// a locale without "." is UTF-8.
bool charsetSupported(std::string_view locale);
/// Whether `locale` (a supported one) is US-ASCII: then no byte at or above 0x80 may reach the
/// terminal, since an 8-bit terminal reads 0x80 to 0x9F as control codes.
bool asciiOnly(std::string_view locale);

}  // namespace term

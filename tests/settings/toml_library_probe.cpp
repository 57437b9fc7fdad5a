// Runs toml++ on its own, without the ASCII rewrite that the TOML reader puts in front of it, on
// text with non-ASCII characters where TOML does not allow them. Some versions of the library
// reach TOML_UNREACHABLE (undefined behaviour) on such text; here that macro aborts instead, so
// that the test of the rewrite (toml_reader_test.cpp) sees which versions still need it. It
// prints the library's version first. This is a program of its own: linked into the tests, its
// copy of the header-only library would clash with the reader's.

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#if __has_include(<toml++/impl/preprocessor.hpp>)
#include <toml++/impl/preprocessor.hpp>
#else
#include <toml++/impl/preprocessor.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <string_view>
#undef TOML_UNREACHABLE
#define TOML_UNREACHABLE (std::fputs("reached TOML_UNREACHABLE\n", stdout), std::abort())
#include <toml++/toml.h>

int main() {
  std::printf("toml++ %d.%d.%d\n", TOML_LIB_MAJOR, TOML_LIB_MINOR, TOML_LIB_PATCH);
  std::fflush(stdout);
  // A character after a value, as a key, and inside a bare value.
  const std::string_view documents[] = {"a = 1 \xc3\xa9\n", "\xc3\xa9 = 1\n",
                                        "a = 19Ic:302\xcc\xa5h\n", "a = 4162-'''\xef\xbb\xae'''\n"};
  for (const std::string_view document : documents) {
    if (toml::parse(document)) return 1;  // each is invalid TOML
  }
  return 0;
}

// The same three settings, in every format that the search knows, found under the store's own
// name and read through the store.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/store.h"
#include "store_fixture.h"
#include "tree_text.h"

namespace {

struct Case {
  std::string_view extension;
  std::string_view content;
  std::string_view prefix;  // where the format puts keys that are not in a section
};

TEST(Formats, SameSettingsFromEveryExtension) {
  const Case cases[] = {
      {"json", R"({"LogLevel": "warn", "logsDirectory": "d/logs", "logfile": "f.log"})", ""},
      {"toml", "LogLevel = \"warn\"\nlogsDirectory = \"d/logs\"\nlogfile = 'f.log'\n", ""},
      {"yaml", "LogLevel: warn\nlogsDirectory: d/logs\nlogfile: \"f.log\"\n", ""},
      {"yml", "LogLevel: warn\nlogsDirectory: d/logs\nlogfile: f.log\n", ""},
      {"properties", "LogLevel=warn\nlogsDirectory = d/logs\nlogfile: f.log\n", ""},
      {"props", "LogLevel=warn\nlogsDirectory=d/logs\nlogfile=f.log\n", ""},
      {"prop", "LogLevel warn\nlogsDirectory d/logs\nlogfile f.log\n", ""},
      {"hcl", "LogLevel = \"warn\"\nlogsDirectory = \"d/logs\"\nlogfile = \"f.log\"\n", ""},
      {"dotenv", "LOGLEVEL=warn\nLOGSDIRECTORY=d/logs\nLOGFILE=\"f.log\"\n", ""},
      {"env", "export LogLevel=warn\nlogsDirectory='d/logs'\nlogfile=f.log\n", ""},
      // INI has no top level: keys before the first section belong to DEFAULT.
      {"ini", "LogLevel = warn\nlogsDirectory = d/logs\nlogfile = f.log\n", "default."},
  };
  static_assert(std::size(cases) == std::size(settings::kExtensions));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ASSERT_EQ(c.extension, settings::kExtensions[i]);
    SCOPED_TRACE(std::string(c.extension));
    settings_test::CleanSettingsEnv env;
    settings_test::TempDir dir;
    const std::string path = dir / (".config." + std::string(c.extension));
    settings_test::writeFile(path, c.content);

    settings::Store store;
    store.addSearchPath(dir.path());
    store.setName(".config");
    store.setDefault("logLevel", "debug");
    store.setDefault("logsDirectory", ".mirth-lantern/logs");
    store.setDefault("logfile", "log");
    store.enableEnvironment();
    ASSERT_TRUE(store.read().ok());
    EXPECT_EQ(store.fileInUse(), path);
    const std::string prefix(c.prefix);
    EXPECT_EQ(store.getString(prefix + "loglevel"), "warn");
    EXPECT_EQ(store.getString(prefix + "logsdirectory"), "d/logs");
    EXPECT_EQ(store.getString(prefix + "logfile"), "f.log");
    if (!prefix.empty()) {
      EXPECT_EQ(store.getString("loglevel"), "debug");  // the default stays in effect
    }
  }
}

TEST(Formats, IniSections) {
  settings_test::CleanSettingsEnv env;
  settings_test::TempDir dir;
  settings_test::writeFile(dir / ".config.ini", "top = 1\n[App]\nLogLevel = warn\n");
  settings::Store store;
  store.addSearchPath(dir.path());
  store.setName(".config");
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.getString("default.top"), "1");
  EXPECT_EQ(store.getString("app.loglevel"), "warn");
  EXPECT_EQ(store.getString("loglevel"), "");
}

}  // namespace

namespace {

using namespace std::string_literals;
using settings_test::treeText;

// The text "loglevel: warn" (or "loglevel=caf\xe9") as the bytes of another encoding.
std::string utf16(std::string_view ascii, bool big, bool bom) {
  std::string out;
  if (bom) out += big ? "\xfe\xff" : "\xff\xfe";
  for (const char c : ascii) {
    out += big ? '\0' : c;
    out += big ? c : '\0';
  }
  return out;
}

std::string utf32(std::string_view ascii, bool big, bool bom) {
  std::string out;
  if (bom) out += big ? std::string("\0\0\xfe\xff", 4) : std::string("\xff\xfe\0\0", 4);
  for (const char c : ascii) {
    out += big ? std::string("\0\0\0", 3) + c : c + std::string("\0\0\0", 3);
  }
  return out;
}

struct EncodingCase {
  std::string_view extension;
  std::string bytes;
  std::string_view expected;
};

// Each format admits the encodings its definition names: YAML any Unicode encoding, by byte
// order mark or by the NULs of its first character; properties ISO 8859-1 where the bytes are
// not UTF-8; every other format UTF-8 alone.
TEST(Formats, Encodings) {
  const EncodingCase cases[] = {
      {"yaml", utf16("loglevel: warn\n", false, true), "loglevel=warn"},
      {"yaml", utf16("loglevel: warn\n", true, true), "loglevel=warn"},
      {"yaml", utf16("loglevel: warn\n", false, false), "loglevel=warn"},
      {"yml", utf16("loglevel: warn\n", true, false), "loglevel=warn"},
      {"yaml", utf32("loglevel: warn\n", false, true), "loglevel=warn"},
      {"yaml", utf32("loglevel: warn\n", true, true), "loglevel=warn"},
      {"yaml", utf32("loglevel: warn\n", false, false), "loglevel=warn"},
      {"yaml", utf32("loglevel: warn\n", true, false), "loglevel=warn"},
      {"yaml", "\xff\xfel\0:\0 \0\x3d\xd8\x00\xde"s, "l=\\xf0\\x9f\\x98\\x80"},  // a pair
      {"yaml", "\xef\xbb\xbfloglevel: warn\n", "loglevel=warn"},
      {"yaml", utf16("loglevel: warn\n", false, true) + "x", "error: text ends inside a character"},
      {"yaml", "\xff\xfel\0:\0 \0\x00\xd8"s, "error: not UTF-16"},  // a lone surrogate
      {"yaml",
       utf16("loglevel: wa", false, false) + std::string("\0\0", 2) + utf16("rn", false, false),
       "error: NUL byte in settings file"},
      {"properties", "loglevel=caf\xe9\n", "loglevel=caf\\xc3\\xa9"},
      {"prop", "k=\xc3\xa9\xff\n", "k=\\xc3\\x83\\xc2\\xa9\\xc3\\xbf"},  // not UTF-8: all Latin-1
      {"props", "k=caf\xc3\xa9\n", "k=caf\\xc3\\xa9"},
      {"properties", std::string("k=\0\n", 4), "error: NUL byte in settings file"},
      {"json", utf16("{\"loglevel\": \"warn\"}", false, true), "error: NUL byte in settings file"},
      {"toml", "loglevel = \"caf\xe9\"\n", "error: settings file is not UTF-8"},
      {"hcl", "loglevel = \"caf\xe9\"\n", "error: settings file is not UTF-8"},
      {"env", "LOGLEVEL=caf\xe9\n", "error: settings file is not UTF-8"},
      {"ini", "[s]\nk = caf\xe9\n", "error: settings file is not UTF-8"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(treeText(settings::parseText(*settings::formatFor(c.extension), c.bytes)), c.expected)
        << c.extension << ": " << settings_test::escapeText(c.bytes);
  }
}

// A UTF-8 byte order mark in front is no content in any format, with any line ends after it;
// only one is passed over, so a second is the file's first character.
TEST(Formats, ByteOrderMarkInFront) {
  const EncodingCase cases[] = {
      {"json", "\xEF\xBB\xBF{\"LogLevel\": \"warn\"}\r\n", "loglevel=warn"},
      {"toml", "\xEF\xBB\xBFLogLevel = \"warn\"\r\n", "loglevel=warn"},
      {"yaml", "\xEF\xBB\xBFLogLevel: warn\r\n", "loglevel=warn"},
      {"properties", "\xEF\xBB\xBFLogLevel=warn\r\n", "loglevel=warn"},
      {"properties", "\xEF\xBB\xBF\xEF\xBB\xBFk=v\r\n", "\\xef\\xbb\\xbfk=v"},
      {"prop", "\xEF\xBB\xBF# c\rLogLevel=caf\xc3\xa9\r", "loglevel=caf\\xc3\\xa9"},
      {"hcl", "\xEF\xBB\xBFLogLevel = \"warn\"\r\n", "loglevel=warn"},
      {"hcl", "\xEF\xBB\xBF\xEF\xBB\xBFk = 1\n", "\\xef\\xbb\\xbfk=1"},
      {"env", "\xEF\xBB\xBFLOGLEVEL=warn\r\n", "loglevel=warn"},
      {"env", "\xEF\xBB\xBF\xEF\xBB\xBFK=v\n", "\\xef\\xbb\\xbfk=v"},
      {"ini", "\xEF\xBB\xBF[App]\rLogLevel = warn\r", "app.loglevel=warn"},
      {"ini", "\xEF\xBB\xBFLogLevel = warn\n", "default.loglevel=warn"},
      {"json", "\xEF\xBB\xBF\xEF\xBB\xBF{}",
       "error: line 1, column 1: the top level must be an object"},
      {"json", " \xEF\xBB\xBF{}", "error: line 1, column 2: the top level must be an object"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(treeText(settings::parseText(*settings::formatFor(c.extension), c.bytes)), c.expected)
        << c.extension << ": " << settings_test::escapeText(c.bytes);
  }
}

struct LimitCase {
  std::string_view extension;
  std::string_view head;  // then `unit` with its number, as many times as asked
  std::string_view unit;
  std::string_view tail;
  size_t valuesEach;
  size_t inHead;  // the values the head holds, as the reader counts them
};

std::string many(const LimitCase& c, size_t values) {
  std::string text(c.head);
  for (size_t i = 0; i < values / c.valuesEach; ++i) {
    std::string unit(c.unit);
    const size_t at = unit.find('#');
    if (at != std::string::npos) unit.replace(at, 1, std::to_string(i));
    text += unit;
  }
  text += c.tail;
  return text;
}

// Every reader counts values as it reads and stops at the limit: exactly kMaxNodes values are
// read, one more is refused.
TEST(Formats, ValueLimitInEveryReader) {
  const LimitCase cases[] = {
      {"json", "{\"a\":[0", ",1", "]}", 1, 2},
      // TOML values are counted as the reader makes them.
      {"toml", "a = [0", ",1", "]\n", 1, 2},
      {"yaml", "a: [0", ",1", "]\n", 1, 2},
      {"yaml", "", "k#: x\n", "", 1, 0},
      {"yaml", "", "k#: 'x'\n", "", 1, 0},
      {"properties", "", "k#=x\n", "", 1, 0},
      {"properties", "", "k#.a=x\n", "", 2, 0},
      // A table made once is paid for once: each further key under it costs its value alone.
      {"properties", "a.b.x=1\n", "a.b.k#=1\n", "", 1, 3},
      {"hcl", "b {\n", "k# = 1\n", "}\n", 1, 1},
      {"hcl", "b \"x\" {\n}\n", "b \"l#\" {\n}\n", "", 1, 2},
      {"ini", "", "[s#]\nk=1\n", "", 2, 0},
      {"json", "{\"a\":{\"b\":{\"x\":1", ",\"k#\":1", "}}}", 1, 3},
      {"hcl", "a = [0", ",1", "]\n", 1, 2},
      {"env", "", "K#=x\n", "", 1, 0},
      {"ini", "[s]\n", "k#=x\n", "", 1, 1},
  };
  const size_t limit = settings::kMaxNodes;
  for (const LimitCase& c : cases) {
    const settings::Format& format = *settings::formatFor(c.extension);
    EXPECT_TRUE(settings::parseText(format, many(c, limit - c.inHead)).ok())
        << c.extension << " " << c.unit;
    const std::string over =
        treeText(settings::parseText(format, many(c, limit - c.inHead + c.valuesEach)));
    EXPECT_NE(over.find("more than 262144 values"), std::string::npos)
        << c.extension << " " << c.unit << ": " << over.substr(0, 80);
  }
}

}  // namespace

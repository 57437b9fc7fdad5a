// The same three settings, in every format that the search knows, found under the store's own
// name and read through the store.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/store.h"
#include "store_fixture.h"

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

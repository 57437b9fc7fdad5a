#include "settings/store.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/settings_table.h"
#include "settings/path.h"
#include "store_fixture.h"
#include "tree_text.h"

namespace {

using settings_test::CleanSettingsEnv;
using settings_test::readFile;
using settings_test::ScopedEnv;
using settings_test::TempDir;
using settings_test::writeFile;

// The program's own six settings, registered the way its bootstrap does.
void addProgramDefaults(settings::Store& store) { cmd::registerSettings(store); }

// Keys stand in byte order, not in the order of registration. The first write is compared with
// this text byte for byte, so a changed default, quoting style or key order has to be changed here
// too.
constexpr std::string_view kFirstFile =
    "configdirectory = \".mirth-lantern/config\"\n"
    "confighome = \".mirth-lantern\"\n"
    "hostsdirectory = \".mirth-lantern/hosts\"\n"
    "logfile = \"log\"\n"
    "loglevel = \"debug\"\n"
    "logsdirectory = \".mirth-lantern/logs\"\n";

// A store reading `content` as its settings file `.config.<ext>` in `dir`.
settings::Store storeWithFile(const TempDir& dir, std::string_view ext, std::string_view content) {
  // The file is on disk before the store exists, but nothing is parsed here: the test still has to
  // call `read()`, and may add defaults before it does.
  writeFile(dir / (".config." + std::string(ext)), content);
  settings::Store store;
  store.addSearchPath(dir.path());
  store.setName(".config");
  return store;
}

TEST(Store, SourcesInOrderOfPrecedence) {
  CleanSettingsEnv clean;
  TempDir dir;
  settings::Store store = storeWithFile(dir, "json", R"({"loglevel": "warn", "logfile": "f"})");
  addProgramDefaults(store);
  store.setDefault("onlyDefault", "d");
  EXPECT_EQ(store.getString("loglevel"), "debug");  // nothing read yet
  ASSERT_TRUE(store.read().ok());

  // `loglevel` now has a different value in each layer: "error" in the environment, "warn" in the
  // file and "debug" as default, so the text returned tells which layer answered. These guards are
  // declared after `clean` and therefore destroyed before it, which leaves `clean` to put the
  // outer environment back last.
  ScopedEnv level("LOGLEVEL", "error");
  ScopedEnv file("LOGFILE", "");
  ScopedEnv other("ONLYDEFAULT", "e");
  // Environment lookup is off until enabled.
  EXPECT_EQ(store.getString("loglevel"), "warn");
  EXPECT_EQ(store.getString("onlydefault"), "d");
  store.enableEnvironment();
  EXPECT_EQ(store.getString("loglevel"), "error");  // environment over file
  EXPECT_EQ(store.getString("logfile"), "f");       // empty variable passed over
  // The default was registered as `onlyDefault`, is asked for in lower case and is looked up in
  // the environment in upper case, as ONLYDEFAULT.
  EXPECT_EQ(store.getString("onlydefault"), "e");   // environment over default
  EXPECT_EQ(store.getString("LogLevel"), "error");  // any case asks for the same key
  EXPECT_EQ(store.getString("logsdirectory"), ".mirth-lantern/logs");
  EXPECT_EQ(store.getString("nosuchkey"), "");

  // The environment is asked on every get, not once.
  level.set("LOGLEVEL", "info");
  EXPECT_EQ(store.getString("loglevel"), "info");
  // Unsetting the variable uncovers the file's "warn" again, with no new `read()`.
  level.set("LOGLEVEL", std::nullopt);
  EXPECT_EQ(store.getString("loglevel"), "warn");
  file.set("LOGFILE", "g");
  EXPECT_EQ(store.getString("logfile"), "g");
}

TEST(Store, ValuesAsText) {
  CleanSettingsEnv clean;
  TempDir dir;
  settings::Store store = storeWithFile(
      dir, "json",
      R"({"n": 42, "f": 1.50, "b": true, "list": [1, 2], "map": {"Inner": "x"}, "x.y": "dotted"})");
  store.setDefault("map.other", "default");
  // The file makes `n` the scalar 42, so this default sits below something that is no table and
  // cannot be reached. `map` is a table in both sources, which is why `map.other` survives.
  store.setDefault("n.below", "hidden");
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.getString("n"), "42");
  // The number keeps the file's spelling; a round trip through a floating-point type would lose
  // the trailing zero.
  EXPECT_EQ(store.getString("f"), "1.50");
  EXPECT_EQ(store.getString("b"), "true");
  EXPECT_EQ(store.getString("list"), "");  // a list or a map has no text form
  EXPECT_EQ(store.getString("map"), "");
  EXPECT_EQ(store.getString("MAP.INNER"), "x");
  EXPECT_EQ(store.getString("map.other"), "default");  // tables merge across sources
  EXPECT_EQ(store.getString("n.below"), "");           // a file scalar hides the default below
  EXPECT_EQ(store.getString("x.y"), "dotted");         // a key holding a dot is found whole
}

// If lowering let the later table replace the earlier one instead of merging them, `app.level`
// would be lost once `app.file` was read.
TEST(Store, KeysThatDifferInCaseBecomeOne) {
  CleanSettingsEnv clean;
  TempDir dir;
  // The properties reader keeps the file's case; the store lowers.
  settings::Store store =
      storeWithFile(dir, "properties", "App.Level=1\napp.file=2\nLogLevel=warn\n");
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.getString("app.level"), "1");  // the two tables merged
  EXPECT_EQ(store.getString("APP.FILE"), "2");
  EXPECT_EQ(store.getString("loglevel"), "warn");
}

// Each file holds a different `loglevel`, so the value proves which file was parsed, apart from
// what `fileInUse()` reports.
TEST(Store, NameAndFile) {
  CleanSettingsEnv clean;
  TempDir dir;
  writeFile(dir / "own.toml", "loglevel = \"own\"\n");
  writeFile(dir / ".config.toml", "loglevel = \"searched\"\n");
  writeFile(dir / "config.toml", "loglevel = \"default name\"\n");

  settings::Store store;
  store.addSearchPath(dir.path());
  // No name has been set, so the search uses the built-in name "config" and finds neither of the
  // other two files.
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.fileInUse(), dir / "config.toml");

  store.setFile(dir / "own.toml");
  store.setFile("");  // ignored
  EXPECT_EQ(store.fileInUse(), dir / "own.toml");
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.getString("loglevel"), "own");

  store.setName("");  // ignored: the recorded file stays
  EXPECT_EQ(store.fileInUse(), dir / "own.toml");
  store.setName(".config");  // forgets the recorded file, so read searches again
  EXPECT_EQ(store.fileInUse(), "");
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.fileInUse(), dir / ".config.toml");
  EXPECT_EQ(store.getString("loglevel"), "searched");

  settings::Store missing;
  missing.setFile(dir / "absent.toml");
  EXPECT_FALSE(missing.read().ok());
  settings::Store unknownType;
  unknownType.setFile(dir / "own.txt");
  // The file exists by the time `read()` runs and its text is valid TOML, so the failure comes
  // from the extension and not from a missing file or bad syntax.
  writeFile(dir / "own.txt", "a = 1");
  EXPECT_FALSE(unknownType.read().ok());
}

TEST(Store, SearchOrder) {
  CleanSettingsEnv clean;
  TempDir dir;
  // Adding candidates from the back, each new one must win over all found so far.
  const auto& exts = settings::kExtensions;
  // The decrement happens in the condition, so the body sees the last index first and 0 last,
  // without the unsigned index wrapping inside it. Files pile up in the same directory: on the
  // final pass all candidates exist and the first extension must win.
  for (size_t i = std::size(exts); i-- > 0;) {
    const std::string path = dir / (".config." + std::string(exts[i]));
    writeFile(path, "");
    settings::Store store;
    store.addSearchPath(dir.path());
    store.setName(".config");
    (void)store.read();  // an empty file is no valid JSON; only the choice matters here
    EXPECT_EQ(store.fileInUse(), path);
  }
}

TEST(Store, SearchPassesOverDirectoriesAndMissingOnes) {
  CleanSettingsEnv clean;
  TempDir first;
  TempDir second;
  // Both entries in `first` have a name the search looks for, but one is a directory and the other
  // a link to nothing. The search must go on to `second`, where JSON comes before YAML.
  std::filesystem::create_directory(first / ".config.json");
  std::filesystem::create_symlink(first / "nowhere", first / ".config.toml");  // dangling
  writeFile(second / ".config.json", R"({"loglevel": "second"})");
  writeFile(second / ".config.yaml", "loglevel: later");

  settings::Store store;
  store.addSearchPath(first.path());
  store.addSearchPath(second.path());
  store.setName(".config");
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.fileInUse(), second / ".config.json");
  EXPECT_EQ(store.getString("loglevel"), "second");

  settings::Store none;
  none.addSearchPath(first.path());
  none.setName(".config");
  const auto result = none.read();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "settings file \".config\" not found in [" + first.path() + "]");
  EXPECT_EQ(none.fileInUse(), "");
}

// The directory's listing decides what is a candidate and, where it shows the kind of an
// entry, what it is; where it cannot (a link), the status query decides as it would alone.
TEST(Store, SearchTakesTheListingsWordOnlyWhereItIsSure) {
  CleanSettingsEnv clean;
  TempDir target;
  std::filesystem::create_directory(target / "dir");
  writeFile(target / "file.json", R"({"loglevel": "through a link"})");
  const struct {
    const char* what;
    std::vector<std::string> names;  // each made as a file holding the name, or as set below
    std::string found;               // the name read, or empty
  } cases[] = {
      {"names that only look like candidates",
       {".config.jsonx", ".config.", ".configjson", ".config.JSON", "config.json", ".config.json~"},
       ""},
      {"a link to a directory is passed over",
       {".config.json=>dir", ".config.toml"},
       ".config.toml"},
      {"a link to a file is the file", {".config.json=>file.json", ".config.toml"}, ".config.json"},
      {"a dangling link is passed over", {".config.json=>nowhere", ".config.ini"}, ".config.ini"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const std::string& name : c.names) {
      const size_t arrow = name.find("=>");
      if (arrow == std::string::npos) {
        writeFile(dir / name, name);
      } else {
        std::filesystem::create_symlink(target / name.substr(arrow + 2),
                                        dir / name.substr(0, arrow));
      }
    }
    settings::Store store;
    store.addSearchPath(dir.path());
    store.setName(".config");
    (void)store.read();  // only the choice matters here
    EXPECT_EQ(store.fileInUse(), c.found.empty() ? "" : dir / c.found) << c.what;
  }
}

// A directory that may be searched but not listed still yields its file, found by asking
// about each candidate. Root lists any directory; as root, the check runs in a child that has
// given up root, as a user would be.
TEST(Store, SearchInADirectoryThatCannotBeListed) {
  TempDir top;
  const std::string dir = top / "config";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  writeFile(dir + "/.config.yaml", "loglevel: warn\n");
  ASSERT_EQ(::chmod(top.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0311), 0);
  // 0: read as expected; 4: the directory could be listed after all.
  const auto check = [&dir] {
    if (DIR* listing = ::opendir(dir.c_str())) {
      ::closedir(listing);
      return 4;
    }
    settings::Store store;
    store.addSearchPath(dir);
    store.setName(".config");
    const bool read = store.read().ok();
    return read && store.fileInUse() == dir + "/.config.yaml" &&
                   store.getString("loglevel") == "warn"
               ? 0
               : 1;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), 0) << "4: the directory was listed";
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(check());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not give up root; 4: the directory was listed";
}

TEST(Store, SearchPathsAreAbsoluteAndClean) {
  // Given a null buffer, `getcwd` allocates the result itself, so it is copied into a string and
  // then freed.
  char* cwd = ::getcwd(nullptr, 0);
  const std::string here = cwd;
  std::free(cwd);
  const struct {
    std::string_view in;
    std::string expected;
  } cases[] = {
      {"/a/b/", "/a/b"},
      {"/a//b///c", "/a/b/c"},
      {"/a/./b/../c/", "/a/c"},
      {"/../a", "/a"},
      {"/", "/"},
      {"rel/dir/", here + "/rel/dir"},
      {".", here},
      {"home//.mirth-lantern/config/", here + "/home/.mirth-lantern/config"},
  };
  // The test creates none of these paths, so the expected results rest on the text and the working
  // directory alone. A ".." at the root stays at the root, as "/../a" shows.
  for (const auto& c : cases) EXPECT_EQ(settings::absoluteClean(c.in), c.expected) << c.in;

  // The store searches the cleaned path: a relative one resolves against the working directory.
  TempDir dir;
  writeFile(dir / ".config.json", "{}");
  // From /home/u, for example, this gives "../../tmp/settings-test-X//./", which has to come out
  // as the absolute path again.
  const std::string relative = std::filesystem::relative(dir.path(), here).string() + "//./";
  settings::Store store;
  store.addSearchPath(relative);
  store.setName(".config");
  ASSERT_TRUE(store.read().ok());
  EXPECT_EQ(store.fileInUse(), dir / ".config.json");
}

TEST(Store, ReadErrorKeepsEarlierValues) {
  CleanSettingsEnv clean;
  TempDir dir;
  settings::Store store = storeWithFile(dir, "json", R"({"loglevel": "warn"})");
  ASSERT_TRUE(store.read().ok());
  // The object breaks off after a comma. The new value "other" comes before the error, so a store
  // that took over values while parsing would fail the last check.
  writeFile(dir / ".config.json", R"({"loglevel": "other",)");
  EXPECT_FALSE(store.read().ok());
  EXPECT_EQ(store.getString("loglevel"), "warn");
}

TEST(StoreWrite, FirstFileIsExactlyTheDefaults) {
  CleanSettingsEnv clean;
  TempDir dir;
  settings::Store store;
  addProgramDefaults(store);
  store.enableEnvironment();
  // The umask belongs to the whole process, so it is put back right after the write and before any
  // ASSERT can leave the test. With 022 a file requested as 0666 ends up as 0644.
  const mode_t old = ::umask(022);
  const auto written = store.writeIfAbsent(dir / "config.toml");
  ::umask(old);
  ASSERT_TRUE(written.ok()) << written.error().message;
  const std::string text = readFile(dir / "config.toml");
  EXPECT_EQ(text, kFirstFile);
  EXPECT_EQ(text.size(), 185u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(StoreWrite, ModeFollowsUmask) {
  TempDir dir;
  settings::Store store;
  store.setDefault("a", "b");
  // A stricter mask must carry through: 0666 without the bits of 077 is 0600. A mode forced after
  // creation would show here.
  const mode_t old = ::umask(077);
  const auto written = store.writeIfAbsent(dir / "config.toml");
  ::umask(old);
  ASSERT_TRUE(written.ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(StoreWrite, NeverTouchesWhatExists) {
  TempDir dir;
  settings::Store store;
  addProgramDefaults(store);
  writeFile(dir / "config.toml", "");
  std::filesystem::create_directory(dir / "sub.toml");
  // Opening this link with plain create flags would make its target, `nowhere.toml`. The checks
  // below demand both a failure and that no such target appears.
  std::filesystem::create_symlink(dir / "nowhere.toml", dir / "dangling.toml");
  EXPECT_FALSE(store.writeIfAbsent(dir / "config.toml").ok());
  EXPECT_EQ(readFile(dir / "config.toml"), "");  // an emptied file stays empty
  EXPECT_FALSE(store.writeIfAbsent(dir / "sub.toml").ok());
  EXPECT_FALSE(store.writeIfAbsent(dir / "dangling.toml").ok());  // the create is exclusive
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.toml"));
  EXPECT_FALSE(store.writeIfAbsent(dir / "missing/config.toml").ok());
  EXPECT_FALSE(store.writeIfAbsent(dir / "config.json").ok());  // TOML is all we write
  EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
}

TEST(StoreWrite, EnvironmentValuesRoundTrip) {
  CleanSettingsEnv clean;
  TempDir dir;
  const std::string hostile =
      "q\"b\\s/t\tn\nr\rnul-free\x01\x1f\x7f e\xc3\xa9 \xf0\x9f\x98\x80 ''' \"\"\"";
  ScopedEnv level("LOGLEVEL", hostile);
  ScopedEnv file("LOGFILE",
                 "bad\xff\xfe utf8 \xf4\x8f\x90"
                 "cut");
  settings::Store store;
  addProgramDefaults(store);
  store.setDefault("needs quoting.x", "v");
  store.enableEnvironment();
  ASSERT_TRUE(store.writeIfAbsent(dir / "config.toml").ok());
  const std::string text = readFile(dir / "config.toml");

  const auto back = settings::readToml(text);
  ASSERT_TRUE(back.ok()) << back.error().message << "\n" << text;
  EXPECT_EQ(back->textAt({"loglevel"}), hostile);
  // TOML cannot carry broken UTF-8; each bad byte becomes U+FFFD.
  const std::string replacement = "\xef\xbf\xbd";
  EXPECT_EQ(back->textAt({"logfile"}), "bad" + replacement + replacement + " utf8 " + replacement +
                                           replacement + replacement + "cut");
  EXPECT_EQ(back->textAt({"needs quoting", "x"}), "v");
  EXPECT_NE(text.find("\"needs quoting\".x = \"v\"\n"), std::string::npos) << text;
}

TEST(StoreWrite, NestedAndLoadedSettings) {
  CleanSettingsEnv clean;
  TempDir dir;
  settings::Store store =
      storeWithFile(dir, "json", R"({"a": {"c": "file"}, "list": ["x", {"k": 1}], "Zed": 2})");
  store.setDefault("a.b", "default");
  store.setDefault("a-b", "dash");
  // The variable name is the dotted key in upper case with its dot kept, so it overrides the
  // file's `a.c`.
  ScopedEnv env("A.C", "env");
  store.enableEnvironment();
  ASSERT_TRUE(store.read().ok());
  ASSERT_TRUE(store.writeIfAbsent(dir / "out.toml").ok());
  const std::string text = readFile(dir / "out.toml");
  // Keys in byte order of the dotted name: "-" sorts before ".".
  EXPECT_EQ(text,
            "a-b = \"dash\"\n"
            "a.b = \"default\"\n"
            "a.c = \"env\"\n"
            "list = [\"x\", { k = \"1\" }]\n"
            "zed = \"2\"\n");
  EXPECT_TRUE(settings::readToml(text).ok());
}

TEST(StoreWrite, EmptyKeysReadBack) {
  settings::Tree root;
  root.putText(root.table(root.root(), ""), "k", "v");
  root.putText(root.table(root.root(), "a"), "", "w");
  const std::string text = settings::toTomlText(root);
  EXPECT_EQ(text, "\"\".k = \"v\"\na.\"\" = \"w\"\n");
  EXPECT_EQ(settings_test::treeText(settings::readToml(text)), "\"\".k=v;a.\"\"=w");
}

// Comparing addresses shows that both calls return the same object and not equal copies.
TEST(Store, SharedIsOneStore) { EXPECT_EQ(&settings::shared(), &settings::shared()); }

}  // namespace

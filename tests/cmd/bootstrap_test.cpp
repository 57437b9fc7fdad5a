// The program's bootstrap as a process sees it. Each case runs in a child of its own, because
// the home directory lookup and the settings store are remembered for the whole process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "base/fd.h"
#include "cmd/cmd.h"
#include "settings/store.h"

namespace {

namespace fs = std::filesystem;

// `status` is the exit status, or -1 when the child did not exit normally, for example when a
// signal ended it.
struct Outcome {
  int status;
  std::string out;
};

// Runs `work` in a child with HOME set to `home` and the umask 022; gives back its exit status
// and what it printed on standard output.
Outcome inChild(const std::string& home, const std::function<void()>& work) {
  char name[] = "/tmp/cmd-out-XXXXXX";
  const base::Fd file(mkstemp(name));
  const int out = file.get();
  unlink(name);
  // Output the test runner still buffers would otherwise be written once more, into the
  // child's standard output, by a child that ends through exit().
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    setenv("HOME", home.c_str(), 1);
    // No override of any setting: each is named by its upper-cased key.
    for (const cmd::SettingDefault& setting : cmd::kSettings) {
      std::string variable(setting.key);
      for (char& c : variable) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      unsetenv(variable.c_str());
    }
    umask(022);
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = pread(out, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

class Bootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/cmd-home-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    home_ = name;
  }
  void TearDown() override { fs::remove_all(home_); }

  // Every path below the home directory, relative to it.
  std::set<std::string> tree() const {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      paths.insert(fs::relative(entry.path(), home_));
    }
    return paths;
  }
  // A file that cannot be opened gives an empty string, not an error.
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string home_;
};

// These are the directories alone; the settings file is added where a test expects it.
const std::set<std::string> kTree = {".mirth-lantern", ".mirth-lantern/config",
                                     ".mirth-lantern/hosts", ".mirth-lantern/logs"};

TEST(SettingDefaults, TheSixSettingsInRegistrationOrder) {
  const auto& defaults = cmd::kSettings;
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"configHome", ".mirth-lantern"},
      {"hostsDirectory", ".mirth-lantern/hosts"},
      {"logsDirectory", ".mirth-lantern/logs"},
      {"configDirectory", ".mirth-lantern/config"},
      {"logLevel", "debug"},
      {"logfile", "log"},
  };
  // The sizes must agree before the loop, which uses one index for both arrays.
  ASSERT_EQ(defaults.size(), std::size(expected));
  for (size_t i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ(defaults[i].key, expected[i].first);
    EXPECT_EQ(defaults[i].value(), expected[i].second);
  }
}

TEST_F(Bootstrap, DirectoryInitSpellingsOfHome) {
  // Each spelling of the home directory, and the tree that it must give, relative to home_.
  struct Case {
    std::string home;
    std::string base;
  } cases[] = {
      {home_, ".mirth-lantern"},
      {home_ + "/", ".mirth-lantern"},
      {home_ + "//.", ".mirth-lantern"},
      {home_ + "/not/yet", "not/yet/.mirth-lantern"},  // missing parents are made
  };
  for (const Case& c : cases) {
    const Outcome outcome = inChild(c.home, [] { cmd::directoryInit(); });
    EXPECT_EQ(outcome.status, 0) << c.home;
    EXPECT_EQ(outcome.out, "") << c.home;
    for (const char* sub : {"", "/logs", "/hosts", "/config"}) {
      struct stat st {};
      const std::string path = home_ + "/" + c.base + sub;
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      // The mask drops the file type bits. 0755 is 0777 without the 022 of the umask.
      EXPECT_EQ(st.st_mode & 07777, 0755u) << path;
    }
    // The first three spellings lead to the same tree, so without this the later ones would find
    // the directories already made.
    fs::remove_all(home_ + "/" + c.base);
  }
}

TEST_F(Bootstrap, DirectoryInitLeavesWhatIsInTheWay) {
  std::ofstream(home_ + "/.mirth-lantern") << "a file";
  const Outcome outcome = inChild(home_, [] { cmd::directoryInit(); });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  // The file in the way is neither replaced nor reported, and nothing else is created.
  EXPECT_EQ(tree(), std::set<std::string>{".mirth-lantern"});
}

TEST_F(Bootstrap, DirectoryInitRefusesAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const std::string elsewhere = home_ + "/elsewhere";
  fs::create_directory(elsewhere);
  const std::string base = home_ + "/.mirth-lantern";
  ASSERT_EQ(symlink("elsewhere", base.c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it to the directory.
  ASSERT_EQ(lchown(base.c_str(), 65534, 65534), 0);
  const Outcome outcome = inChild(home_, [] { cmd::directoryInit(); });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "error occurred writing config files, may not have correct permissions\n"
            "mkdir " +
                base + ": permission denied\n");
  // The link was not followed: no directory was made behind it.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(Bootstrap, FirstRunWritesTheSettingsFileWholeAndOnce) {
  const std::string file = home_ + "/.mirth-lantern/config/config.toml";
  const Outcome first = inChild(home_, [] { cmd::initConfig(); });
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "");
  // Only the length is compared, so a change to the written text has to be matched here.
  EXPECT_EQ(contents(file).size(), 185u);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::set<std::string> expected = kTree;
  expected.insert(".mirth-lantern/config/config.toml");
  EXPECT_EQ(tree(), expected);  // no temporary file is left beside it

  // The temporary stream is closed at the end of this statement, so the new text is in the file
  // before the next child starts. The second run must keep it.
  std::ofstream(file, std::ios::trunc) << "# mine\n";
  EXPECT_EQ(inChild(home_, [] { cmd::initConfig(); }).status, 0);
  EXPECT_EQ(contents(file), "# mine\n");
}

TEST_F(Bootstrap, AnExplicitConfigFileWritesNothing) {
  const Outcome outcome = inChild(home_, [] {
    // This is set in the child only, so the other tests do not see it.
    cmd::cfgFile = "/nonexistent.toml";
    cmd::initConfig();
    // A failed expectation in the child would not reach the parent, so the result travels as exit
    // status 3. The log level must read as empty here, not as its "debug" default.
    if (!settings::shared().getString(cmd::settingKey(cmd::Setting::LogLevel)).empty()) _exit(3);
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  // The directories are still made; only config.toml is left out.
  EXPECT_EQ(tree(), kTree);
}

}  // namespace

#include "home/home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "scoped_env.h"

namespace {

TEST(HomeFromEntry, SixthOfAtMostSevenFields) {
  struct Case {
    const char* entry;
    const char* home;
  } cases[] = {
      {"alice:x:1000:1000:Alice:/home/alice:/bin/sh\n", "/home/alice"},
      {"  bob:x:1:1::/srv/bob:/bin/false  ", "/srv/bob"},
      {"a:b:c:d:e:f", "f"},  // six fields
      {"a:b:c:d:e", ""},     // five: not enough
      {"", ""},
      {"a:b:c:d:e:/h:/bin/sh:extra:more", "/h"},  // the seventh keeps the rest
      {"a:b:c:d:e::/bin/sh", ""},                 // an empty home field
  };
  for (const auto& c : cases) EXPECT_EQ(home::homeFromEntry(c.entry), c.home) << c.entry;
}

TEST(HomeDir, TakesHomeUnchangedAndRemembersIt) {
  home::resetForTesting();
  testing_support::ScopedEnv env("HOME", "relative//dir/");
  auto first = home::dir();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "relative//dir/");
  env.set("HOME", "/elsewhere");
  // The first answer outlives the change of HOME.
  EXPECT_EQ(*home::dir(), "relative//dir/");
  home::resetForTesting();
}

TEST(HomeDir, FallsBackToTheAccountEntry) {
  home::resetForTesting();
  testing_support::ScopedEnv env("HOME", std::nullopt);
  auto found = home::dir();
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_FALSE(found->empty());
  EXPECT_EQ((*found)[0], '/');
  env.set("HOME", "");  // set but empty counts as unset
  // Without this reset the remembered answer would come back and the empty HOME would not be
  // looked at.
  home::resetForTesting();
  auto again = home::dir();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *found);
  home::resetForTesting();
}

// A directory of stub programs put in front of PATH for one test.
class StubPath {
 public:
  StubPath() {
    char name[] = "/tmp/home-stub-XXXXXX";
    dir_ = mkdtemp(name);
    env_.set("PATH", dir_ + ":" + std::getenv("PATH"));
  }
  ~StubPath() { std::filesystem::remove_all(dir_); }
  void add(const std::string& program, const std::string& script) {
    const std::string path = dir_ + "/" + program;
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

 private:
  std::string dir_;
  testing_support::ScopedEnv env_;
};

TEST(HomeDir, WithoutHomeTheAccountEntryThenTheShellSayWhere) {
  const std::string uid = std::to_string(getuid());
  struct Case {
    const char* entry;  // what the stub getent prints for `getent passwd UID`
    std::string home;
  } cases[] = {
      {"me:x:1:1:Me:/stub/home:/bin/sh", "/stub/home"},
      // An entry without a home leaves it to the shell's idea of home.
      {"me:x:1:1:Me::/bin/sh", "/stub/shell-home"},
  };
  for (const Case& c : cases) {
    home::resetForTesting();
    testing_support::ScopedEnv env("HOME", std::nullopt);
    StubPath stubs;
    stubs.add("getent",
              std::string("[ \"$*\" = \"passwd ") + uid + "\" ] && echo '" + c.entry + "'");
    stubs.add("sh", "[ \"$*\" = '-c cd && pwd' ] && echo /stub/shell-home");
    auto found = home::dir();
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(*found, c.home) << c.entry;
  }
  home::resetForTesting();
}

}  // namespace

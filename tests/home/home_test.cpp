/*
 * Checks that the home directory is HOME when that is set and not empty, and otherwise the sixth
 * field of the account entry. The answer is remembered for the whole process, so both lookup tests
 * reset it before they begin and when they end.
 */
#include "home/home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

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

}  // namespace

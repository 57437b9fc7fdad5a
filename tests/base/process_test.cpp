/*
 * Checks which of two results base::runCapture hands back for a child process: the text it
 * printed, or an error whose message tells a nonzero exit, a failed start, a kill at the deadline
 * and oversized output apart.
 */
#include "base/process.h"

#include <gtest/gtest.h>

namespace {

TEST(RunCapture, OutputStatusAndStartFailures) {
  auto ok = base::runCapture({"sh", "-c", "printf 'a b'"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "a b");

  auto failed = base::runCapture({"sh", "-c", "echo partial; exit 3"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "exit status 3");

  auto missing = base::runCapture({"no-such-program-here"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "exec: no-such-program-here: no such file or directory");
}

TEST(RunCapture, KillsAChildThatDoesNotAnswer) {
  auto slow = base::runCapture({"sleep", "10"}, std::chrono::milliseconds(200));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().message, "signal: killed");
  // Closing standard output early does not let the child escape the deadline.
  auto lingering =
      base::runCapture({"sh", "-c", "exec >&-; sleep 10"}, std::chrono::milliseconds(200));
  ASSERT_FALSE(lingering.ok());
  EXPECT_EQ(lingering.error().message, "signal: killed");
}

TEST(RunCapture, BoundsTheOutput) {
  // `yes` never ends by itself, so only the 65536-byte cap or the five-second deadline can stop
  // it; the message shows that the cap came first.
  auto big = base::runCapture({"sh", "-c", "yes"}, std::chrono::seconds(5), 1 << 16);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "output too large");
}

}  // namespace

/*
 * Checks that base::Fd closes a descriptor once and follows ownership through moves, release and
 * reset, using both ends of a real pipe as the descriptors to watch.
 */
#include "base/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace {

// F_GETFD changes nothing and fails on a closed number, so it probes without side effects.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesWhatItHoldsExactlyOnce) {
  int pair[2];
  ASSERT_EQ(pipe(pair), 0);
  {
    base::Fd read(pair[0]);
    base::Fd moved(std::move(read));
    EXPECT_FALSE(read.valid());
    EXPECT_EQ(moved.get(), pair[0]);
    base::Fd assigned(pair[1]);
    assigned = std::move(moved);  // the write end closes, the read end moves in
    EXPECT_FALSE(isOpen(pair[1]));
    EXPECT_TRUE(isOpen(pair[0]));
    EXPECT_EQ(assigned.get(), pair[0]);
  }
  EXPECT_FALSE(isOpen(pair[0]));
}

TEST(Fd, ReleaseResetAndClose) {
  int pair[2];
  ASSERT_EQ(pipe(pair), 0);
  base::Fd fd(pair[0]);
  // Release gives up ownership without closing, so the same number can be handed back below.
  EXPECT_EQ(fd.release(), pair[0]);
  EXPECT_FALSE(fd);
  EXPECT_TRUE(isOpen(pair[0]));
  fd.reset(pair[0]);
  fd.reset(pair[0]);  // the same descriptor again stays open
  EXPECT_TRUE(isOpen(pair[0]));
  fd.reset(pair[1]);
  EXPECT_FALSE(isOpen(pair[0]));
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(isOpen(pair[1]));
  EXPECT_EQ(fd.close(), 0);  // nothing held: nothing to report
  EXPECT_EQ(base::Fd().get(), -1);
}

}  // namespace

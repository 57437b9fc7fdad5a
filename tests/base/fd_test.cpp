#include "base/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "base/file.h"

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

TEST(Fd, DescriptorZeroIsADescriptorLikeAnyOther) {
  // Run with standard input closed (`mirth-lantern load <&-`), the first descriptor the program
  // opens is 0; it must hold it like any other, or the directory tree is never made.
  char dir[] = "/tmp/base-fd-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string tree = std::string(dir) + "/a/b";
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(STDIN_FILENO);
    base::Fd zero(::open("/", O_RDONLY | O_DIRECTORY));
    if (zero.get() != 0 || !zero.valid()) _exit(1);
    zero.close();
    _exit(base::makeDirectories(tree, 0755).ok() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  struct stat st {};
  EXPECT_EQ(::stat(tree.c_str(), &st), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

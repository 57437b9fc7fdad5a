#include "base/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The uid of an ordinary account that is not ours; the owner of the planted links.
constexpr uid_t kOtherUser = 65534;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array.
    char name[] = "/tmp/base-file-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  // remove_all deletes symbolic links without following them, so a planted link cannot lead the
  // cleanup out of dir_.
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // An empty argument means dir_. The set makes comparisons independent of the order in which the
  // iterator yields entries.
  std::set<std::string> listing(const std::string& directory = "") const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory.empty() ? dir_ : directory)) {
      names.insert(entry.path().filename());
    }
    return names;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // A symbolic link at `name` to `target`, owned by `owner`; false where we cannot give it away.
  bool link(const std::string& target, const std::string& name, uid_t owner) {
    if (symlink(target.c_str(), at(name).c_str()) != 0) return false;
    // lchown changes the link itself rather than its target, and a group of -1 leaves the group as
    // it is.
    return owner == geteuid() || lchown(at(name).c_str(), owner, static_cast<gid_t>(-1)) == 0;
  }

  std::string dir_;
};

// As long as the settings file the program writes first.
const std::string kDefaults(185, 'x');

// The result of createFileWhole as one text: "ok" or the error's message.
std::string outcome(const base::Result<void>& made) {
  return made.ok() ? "ok" : made.error().message;
}

TEST_F(FileTest, CreateFileWholeWritesExactlyTheBytesWithTheUmaskApplied) {
  // The mask 027 takes group write and everything for others: 0644 & ~027 = 0640. It is
  // process-wide, so it is put back before an assertion can leave the test.
  const mode_t old = umask(027);
  const auto made = base::createFileWhole(at("config.toml"), "a = \"b\"\n", 0644);
  umask(old);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(contents(at("config.toml")), "a = \"b\"\n");
  struct stat st {};
  ASSERT_EQ(stat(at("config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);  // the temporary name is gone
  EXPECT_EQ(listing(), std::set<std::string>{"config.toml"});
}

TEST_F(FileTest, CreateFileWholeNeverReplacesAnything) {
  std::ofstream(at("file")) << "mine";
  fs::create_directory(at("dir"));
  ASSERT_TRUE(link(at("nowhere"), "dangling", geteuid()));
  // The dangling link counts as an obstacle too: its target does not exist, but the name is taken.
  for (const char* name : {"file", "dir", "dangling"}) {
    EXPECT_EQ(base::createFileWhole(at(name), "new", 0644).error().message,
              "link " + at(name) + ": file exists");
  }
  EXPECT_EQ(contents(at("file")), "mine");
  EXPECT_EQ(listing(), (std::set<std::string>{"file", "dir", "dangling"}));
}

TEST_F(FileTest, CreateFileWholeLeavesNothingWhenTheWriteFails) {
  // A file size limit makes the write fail half way, as a full disk does.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit drops, because an unprivileged process could not raise a lowered hard
  // limit again.
  small.rlim_cur = 100;
  // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of killing the test
  // process. Of the 185 bytes at most 100 fit.
  const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto made = base::createFileWhole(at("config.toml"), std::string(185, 'x'), 0644);
  // The limit and the handler go back before the outcome is checked, since a failed assertion
  // returns at once and later tests would inherit them.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "write " + at("config.toml") + ": file too large");
  EXPECT_EQ(listing(), std::set<std::string>{});
}

TEST_F(FileTest, AFileSizeLimitFailsTheWriteAndNeverKills) {
  // `ulimit -f`: past the limit the kernel would end the writer by SIGXFSZ in the middle of its
  // write; under the default disposition the write fails instead, nothing is left, and the
  // disposition is the default again afterwards. Every limit short of the file is one case.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{100}, rlim_t{184}}) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit small { limit, limit }, noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      signal(SIGXFSZ, SIG_DFL);
      setrlimit(RLIMIT_FSIZE, &small);
      std::string report = outcome(base::createFileWhole(at("config.toml"), kDefaults, 0644));
      struct sigaction after {};
      sigaction(SIGXFSZ, nullptr, &after);
      if (after.sa_handler != SIG_DFL) report += " (SIGXFSZ left changed)";
      (void)!write(ends[1], report.data(), report.size());
      _exit(0);
    }
    close(ends[1]);
    char buffer[512];
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << limit << ": " << status;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))),
              "write " + at("config.toml") + ": file too large")
        << limit;
    EXPECT_EQ(listing(), std::set<std::string>{}) << limit;
  }
}

TEST_F(FileTest, CreateFileWholeReportsAMissingDirectory) {
  EXPECT_EQ(base::createFileWhole(at("missing/config.toml"), "x", 0644).error().message,
            "open " + at("missing/config.toml") + ": no such file or directory");
  // No dir exists in this test; the trailing slash alone makes the path name a directory.
  EXPECT_EQ(base::createFileWhole(at("dir/"), "x", 0644).error().message,
            "open " + at("dir/") + ": is a directory");
}

// How a case run in a child process ended: its wait status and what it reported.
struct ChildRun {
  int status;
  std::string report;
};

// Runs `body` in a child process whose mount namespace has an empty /proc, so that a file
// without a name cannot be linked into place and createFileWhole goes through a temporary
// name; nullopt where no such namespace can be made (it needs root).
std::optional<ChildRun> withoutProc(const std::function<std::string()>& body) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The mounts are made private before /proc is covered; with shared propagation the empty tmpfs
    // would also appear over the parent's /proc.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, "size=4k") != 0) {
      // Status 100 marks a failed set-up, which the parent turns into nullopt.
      _exit(100);
    }
    const std::string report = body();
    (void)!write(ends[1], report.data(), report.size());
    _exit(0);
  }
  // While the parent held a write end itself, its read loop would never see end of file.
  close(ends[1]);
  std::string report;
  char buffer[4096];
  // The pipe is drained before waitpid, so a report larger than the pipe's buffer cannot leave
  // child and parent waiting for each other.
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 100) return std::nullopt;
  return ChildRun{status, report};
}

TEST_F(FileTest, WithoutProcTheTemporaryNameIsGoneOnEveryWayOut) {
  std::ofstream(at("taken")) << "mine";
  const std::string bytes(185, 'x');
  // The cases share one directory and run in order, so the expected listings build up: the
  // directory full, made by the third case, is still listed after the fourth.
  struct Case {
    const char* what;
    std::function<std::string()> body;
    std::string report;
    std::set<std::string> listing;
  } cases[] = {
      {"something is in the way",
       [&] { return outcome(base::createFileWhole(at("taken"), bytes, 0644)); },
       "link " + at("taken") + ": file exists",
       {"taken"}},
      {"the write fails half way",
       [&] {
         // These settings touch only the child that runs the body, so nothing has to be restored.
         const struct rlimit small { 100, 100 };
         signal(SIGXFSZ, SIG_IGN);
         setrlimit(RLIMIT_FSIZE, &small);
         return outcome(base::createFileWhole(at("config.toml"), bytes, 0644));
       },
       "write " + at("config.toml") + ": file too large",
       {"taken"}},
      {"no inode is left for the temporary",
       [&] {
         mkdir(at("full").c_str(), 0755);
         // The root directory of the tmpfs takes the single inode, so creating any file in it
         // fails with ENOSPC.
         if (mount("none", at("full").c_str(), "tmpfs", 0, "size=64k,nr_inodes=1") != 0) {
           return std::string("cannot mount");
         }
         std::string report = outcome(base::createFileWhole(at("full/config.toml"), bytes, 0644));
         // The mount is visible only in the child's namespace, so leftovers must be looked for
         // here. A name found is appended to the report and breaks the comparison.
         for (const auto& entry : fs::directory_iterator(at("full"))) {
           report += " " + entry.path().filename().string();
         }
         return report;
       },
       "open " + at("full/config.toml") + ": no space left on device",
       {"full", "taken"}},
      {"written whole, the umask applied",
       [&] {
         umask(027);
         return outcome(base::createFileWhole(at("config.toml"), bytes, 0644));
       },
       "ok",
       {"config.toml", "full", "taken"}},
  };
  for (const Case& c : cases) {
    const auto run = withoutProc(c.body);
    if (!run) GTEST_SKIP() << "a private mount namespace without /proc needs root";
    EXPECT_EQ(run->status, 0) << c.what;
    EXPECT_EQ(run->report, c.report) << c.what;
    EXPECT_EQ(listing(), c.listing) << c.what;
  }
  // These checks look at what the last case wrote; its mask gives 0640 again, and a link count of
  // 1 shows that no temporary name remains.
  EXPECT_EQ(contents(at("config.toml")), bytes);
  struct stat st {};
  ASSERT_EQ(stat(at("config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(contents(at("taken")), "mine");
}

TEST_F(FileTest, WithoutProcAFileSizeLimitNeverKillsWhileTheTemporaryIsThere) {
  // Signals are held while the temporary name exists; SIGXFSZ, raised by the write past the
  // limit, must not wait there and end the process once let go: the step fails, nothing stays.
  const auto run = withoutProc([&] {
    const struct rlimit small { 100, 100 }, noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &small);
    return outcome(base::createFileWhole(at("config.toml"), std::string(185, 'x'), 0644));
  });
  if (!run) GTEST_SKIP() << "a private mount namespace without /proc needs root";
  EXPECT_TRUE(WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0) << run->status;
  EXPECT_EQ(run->report, "write " + at("config.toml") + ": file too large");
  EXPECT_EQ(listing(), std::set<std::string>{});
}

TEST_F(FileTest, MakeDirectoriesLikeMkdirP) {
  const mode_t old = umask(022);
  // The doubled and the trailing slash must not count as empty components.
  ASSERT_TRUE(base::makeDirectories(at("a//b/c/"), 0755).ok());
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(at("a/b/c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(base::makeDirectories(at("a/b/c"), 0755).ok());  // there already
  // A relative target is resolved from the directory holding the link, so own/d becomes a/b/d.
  ASSERT_TRUE(link("a/b", "own", geteuid()));
  EXPECT_TRUE(base::makeDirectories(at("own/d"), 0755).ok());  // through our own link
  EXPECT_TRUE(fs::is_directory(at("a/b/d")));

  std::ofstream(at("file")) << "x";
  ASSERT_TRUE(link("gone/deeper", "dangling", geteuid()));
  // The message names the component that stopped the walk, not the whole path: for file/x that is
  // file.
  struct Case {
    std::string path, message;
  } cases[] = {
      {at("file/x"), "mkdir " + at("file") + ": not a directory"},
      {at("file"), "mkdir " + at("file") + ": not a directory"},
      // Like mkdir(2), nothing is made through a dangling link.
      {at("dangling/x"), "mkdir " + at("dangling") + ": file exists"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::makeDirectories(c.path, 0755).error().message, c.message) << c.path;
  }
  // The dangling link points to gone/deeper, so gone would exist had the link been followed.
  EXPECT_FALSE(fs::exists(at("gone")));
}

TEST_F(FileTest, OpenTrustedFollowsOwnAndRootLinksAsTheKernelDoes) {
  fs::create_directory(at("real"));
  ASSERT_TRUE(link("real", "dirlink", geteuid()));
  ASSERT_TRUE(link(at("real/target"), "dangling", geteuid()));
  // A link to itself can never be resolved and yields the error for too many levels.
  ASSERT_TRUE(link("loop", "loop", geteuid()));
  {
    // A dangling link of our own is created through, as open(2) does.
    auto created = base::openTrusted(at("dangling"), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_TRUE(created.ok()) << created.error().message;
    EXPECT_TRUE(fs::exists(at("real/target")));
    auto through = base::openTrusted(at("dirlink//target"), O_WRONLY | O_APPEND, 0);
    EXPECT_TRUE(through.ok());
  }
  struct Case {
    std::string path;
    int flags;
    std::string reason;
  } cases[] = {
      {at("dangling"), O_WRONLY | O_CREAT | O_EXCL, "file exists"},  // exclusive: no following
      {at("loop"), O_WRONLY, "too many levels of symbolic links"},
      {at("missing/log"), O_WRONLY | O_CREAT, "no such file or directory"},
      {at("real/target/x"), O_WRONLY | O_CREAT, "not a directory"},
      {dir_ + "//", O_WRONLY | O_CREAT | O_APPEND, "is a directory"},
  };
  for (const Case& c : cases) {
    auto opened = base::openTrusted(c.path, c.flags, 0644);
    ASSERT_FALSE(opened.ok()) << c.path;
    // The error repeats the path exactly as given, doubled slashes included, not the link's
    // target.
    EXPECT_EQ(opened.error().message, "open " + c.path + ": " + c.reason);
  }
}

TEST_F(FileTest, AnotherUsersLinkIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  fs::create_directory(at("real"));
  std::ofstream(at("real/file")) << "kept";
  ASSERT_TRUE(link("real", "dirlink", kOtherUser));
  ASSERT_TRUE(link("real/file", "filelink", kOtherUser));
  ASSERT_TRUE(link("real/new", "dangling", kOtherUser));
  // Past the skip above we are root, so this link already has the right owner and needs no lchown.
  ASSERT_TRUE(link("real", "rootlink", 0));
  // The names put the other user's link in the middle of a path and at its end, with targets that
  // exist and targets that do not.
  for (const std::string name : {"dirlink/file", "filelink", "dangling", "dirlink/new"}) {
    auto opened = base::openTrusted(at(name), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_EQ(opened.error().message, "open " + at(name) + ": permission denied");
  }
  EXPECT_EQ(base::makeDirectories(at("dirlink/sub"), 0755).error().message,
            "mkdir " + at("dirlink") + ": permission denied");
  EXPECT_EQ(base::createFileWhole(at("dirlink/config.toml"), "x", 0644).error().message,
            "open " + at("dirlink/config.toml") + ": permission denied");
  // A refused call must leave no trace: new, sub or config.toml here would mean that a link had
  // been followed.
  EXPECT_EQ(listing(at("real")), std::set<std::string>{"file"});
  EXPECT_EQ(contents(at("real/file")), "kept");
  // Root's own links are trusted by every user.
  EXPECT_TRUE(base::openTrusted(at("rootlink/file"), O_WRONLY | O_APPEND, 0).ok());
}

TEST_F(FileTest, LinkTargetsAndTrailingSlashesAreReadAsTheKernelReadsThem) {
  // A link the user made with a slash at the end of its target, as `ln -s ../elsewhere/ logs`
  // leaves it, names the directory all the same.
  fs::create_directories(at("elsewhere"));
  fs::create_directories(at("home"));
  ASSERT_TRUE(link("../elsewhere/", "home/logs", geteuid()));
  EXPECT_TRUE(base::makeDirectories(at("home/logs/sub"), 0755).ok());
  EXPECT_TRUE(fs::is_directory(at("elsewhere/sub")));
  {
    auto log = base::openTrusted(at("home/logs/log"), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_TRUE(log.ok()) << log.error().message;
  }
  EXPECT_TRUE(fs::is_regular_file(at("elsewhere/log")));

  // A trailing slash asks for a directory: through a link to a file it is refused, as open(2)
  // and mkdir(2) refuse it, and the file is left as it was.
  std::ofstream(at("file")) << "kept";
  ASSERT_TRUE(link("file", "filelink", geteuid()));
  ASSERT_TRUE(link("file/", "slashlink", geteuid()));
  struct Case {
    std::string path, message;
  } cases[] = {
      {at("filelink/"), "open " + at("filelink/") + ": not a directory"},
      {at("slashlink"), "open " + at("slashlink") + ": not a directory"},
      {at("file/"), "open " + at("file/") + ": not a directory"},
  };
  for (const Case& c : cases) {
    auto opened = base::openTrusted(c.path, O_WRONLY | O_APPEND, 0);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error().message, c.message);
  }
  EXPECT_EQ(base::makeDirectories(at("filelink/"), 0755).error().message,
            "mkdir " + at("filelink") + ": not a directory");
  EXPECT_EQ(contents(at("file")), "kept");
}

}  // namespace

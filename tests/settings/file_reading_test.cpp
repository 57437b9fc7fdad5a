// Which settings files are read at all: a file that another user may write, or put in place of
// it through a directory on the way, would let that user choose where the program writes its log.

#include "file_reading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store_fixture.h"

namespace {

using settings_test::TempDir;
using settings_test::writeFile;

// "ok" or the error's message.
std::string outcome(const std::string& path) {
  const auto read = settings::readRegularFile(path);
  return read ? "ok" : read.error().message;
}

struct Case {
  const char* what;
  mode_t dirMode;
  mode_t fileMode;
  gid_t group;  // of both; kOwn is the group the file is made with
  bool dirRefused;
  bool fileRefused;
};

constexpr gid_t kOwn = static_cast<gid_t>(-1);

void check(const Case& c) {
  TempDir top;
  const std::string dir = top / "config";
  const std::string file = dir + "/.config.yaml";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  writeFile(file, "loglevel: warn\n");
  ASSERT_EQ(::lchown(dir.c_str(), static_cast<uid_t>(-1), c.group), 0) << c.what;
  ASSERT_EQ(::lchown(file.c_str(), static_cast<uid_t>(-1), c.group), 0) << c.what;
  ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
  ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
  EXPECT_EQ(outcome(file), c.fileRefused ? "read " + file + ": writable by another user"
                           : c.dirRefused
                               ? "read " + file + ": " + dir + " is writable by another user"
                               : "ok")
      << c.what;
}

TEST(SettingsFilePermissions, WritableByOthersIsPassedOver) {
  const Case cases[] = {
      {"mode 644 in a private directory", 0700, 0644, kOwn, false, false},
      {"world-writable file", 0700, 0666, kOwn, false, true},
      {"world-writable directory", 0777, 0644, kOwn, true, false},
      {"world-writable and sticky, trusted only as root's (/tmp)", 01777, 0644, kOwn,
       ::geteuid() != 0, false},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

TEST(SettingsFilePermissions, AGroupOtherThanTheOwnersPrivateOneIsShared) {
  // Giving a file a group that is not one's own needs root. root's primary group 0 names no
  // member; "users" (100) is nobody's primary group.
  if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs root";
  const Case cases[] = {
      {"group-writable file, root's private group", 0700, 0660, 0, false, false},
      {"group-writable directory, root's private group", 0770, 0640, 0, false, false},
      {"group-writable file, group users", 0700, 0660, 100, false, true},
      {"group-writable directory, group users", 0770, 0640, 100, true, false},
      {"group users, not writable by it", 0750, 0640, 100, false, false},
  };
  for (const Case& c : cases) check(c);
}

TEST(SettingsFilePermissions, TheDirectoriesALinkLeadsThroughCountToo) {
  TempDir top;
  const std::string open = top / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  writeFile(open + "/.config.yaml", "loglevel: warn\n");
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  std::filesystem::create_directory_symlink(open, top / "config");
  EXPECT_EQ(outcome(top / "config/.config.yaml"),
            "read " + (top / "config/.config.yaml") + ": " + open + " is writable by another user");
}

// However the path reaches the file (a link to it, a link on the way, an element that is "." or
// "..", a doubled slash), the directory named is the real one nearest to the file.
TEST(SettingsFilePermissions, EverySpellingOfThePathNamesTheRealDirectory) {
  TempDir top;
  const std::string open = top / "open";
  const std::string inner = open + "/inner";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
  writeFile(inner + "/.config.yaml", "loglevel: warn\n");
  std::filesystem::create_symlink(inner + "/.config.yaml", top / "link.yaml");
  std::filesystem::create_directory_symlink(inner, top / "way");
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const auto refusal = [](const std::string& path, const std::string& dir) {
    return "read " + path + ": " + dir + " is writable by another user";
  };
  const struct {
    std::string path;
    std::string named;
  } cases[] = {
      {inner + "/.config.yaml", open},  {top / "link.yaml", open},
      {top / "way/.config.yaml", open}, {inner + "/./.config.yaml", open},
      {inner + "//.config.yaml", open}, {open + "/../open/inner/.config.yaml", open},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.path), refusal(c.path, c.named)) << c.path;
  // The nearest of two is named.
  ASSERT_EQ(::chmod(inner.c_str(), 0777), 0);
  EXPECT_EQ(outcome(inner + "/.config.yaml"), refusal(inner + "/.config.yaml", inner));
  EXPECT_EQ(outcome(top / "link.yaml"), refusal(top / "link.yaml", inner));
  // Further up it counts all the same; all closed, the file is read through its link.
  ASSERT_EQ(::chmod(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(inner.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(top.path().c_str(), 0777), 0);
  EXPECT_EQ(outcome(inner + "/.config.yaml"), refusal(inner + "/.config.yaml", top.path()));
  ASSERT_EQ(::chmod(top.path().c_str(), 0700), 0);
  EXPECT_EQ(outcome(top / "link.yaml"), "ok");
}

}  // namespace

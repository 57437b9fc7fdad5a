// Settings files that are malformed, hostile or not files at all. Each must end in a read error
// that leaves the defaults and the environment in effect, without crashing or hanging.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/store.h"
#include "store_fixture.h"
#include "tree_text.h"

namespace {

using namespace std::string_view_literals;
using settings_test::repeat;
using settings_test::ScopedEnv;
using settings_test::TempDir;
using settings_test::writeFile;

// Far past the 64 levels a reader may go: one that recursed for each level without a limit would
// be likely to run out of stack.
constexpr size_t kDeep = 100000;

// Reads the candidate `name` in `dir` and checks that the read fails and nothing of it is used.
void expectSilentFallback(const TempDir& dir, const std::string& name) {
  // Declared ahead of the LOGFILE override, because locals are destroyed in reverse order: the
  // override ends first, then this.
  settings_test::CleanSettingsEnv clean;
  ScopedEnv file("LOGFILE", "from-env");
  settings::Store store;
  store.addSearchPath(dir.path());
  store.setName(".config");
  // The two settings cover the two fallbacks: loglevel has only a default, logfile has a default
  // and an environment variable that must win over it. Many of the files set loglevel to warn
  // before or after the broken part, so still reading "debug" shows that no half-read content got
  // through. The default is set as logLevel and read as loglevel, since names are matched without
  // regard to case.
  store.setDefault("logLevel", "debug");
  store.setDefault("logfile", "log");
  store.enableEnvironment();
  // A steady clock is not moved by changes to the system time. The limit is checked once read()
  // has returned, so it catches slow reads, while a blocked one would hold up the test itself.
  const auto start = std::chrono::steady_clock::now();
  const auto result = store.read();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(store.fileInUse(), dir / name);  // the status query counted it as the file
  EXPECT_EQ(store.getString("loglevel"), "debug");
  EXPECT_EQ(store.getString("logfile"), "from-env");
}

// The extension becomes part of the file name and so picks the reader; `what` only labels
// failures. The content owns its bytes because many cases are built at run time, and the views are
// meant for literals.
struct Case {
  std::string_view what;
  std::string_view extension;
  std::string content;
};

TEST(HostileFiles, EndInSilentFallback) {
  // Contents with a NUL byte state their length, or the string would end at the NUL; in the TOML
  // case 8 + 3 + 7 = 18 bytes. The UTF-16 text of 11 bytes stops halfway through its last code
  // unit. The cases over the value limit repeat one or two keys, so the limit has to count values
  // as they are read, not the keys that remain: in the env case kMaxNodes / 2 pairs plus LOGLEVEL
  // make kMaxNodes + 1.
  const Case cases[] = {
      {"invalid syntax", "json", R"({"loglevel": })"},
      {"truncated", "json", R"({"loglevel": "warn")"},
      {"NUL byte", "json", std::string("{\"loglevel\": \"wa\0rn\"}", 21)},
      {"invalid UTF-8", "json", "{\"loglevel\": \"\xc3(\"}"},
      {"deep arrays", "json", "{\"a\":" + repeat("[", kDeep) + repeat("]", kDeep) + "}"},
      {"deep objects", "json", repeat("{\"a\":", kDeep) + "1" + repeat("}", kDeep)},
      {"not an object", "json", "[\"loglevel\", \"warn\"]"},
      {"invalid syntax", "toml", "loglevel = \n"},
      {"truncated", "toml", "loglevel = \"warn"},
      {"NUL byte", "toml", std::string("loglevel = \"wa\0rn\"", 18)},
      {"invalid UTF-8", "toml", "loglevel = \"\xff\""},
      {"deep arrays", "toml", "a = " + repeat("[", kDeep) + repeat("]", kDeep)},
      {"deep inline tables", "toml", "a = " + repeat("{b = ", kDeep) + "1" + repeat("}", kDeep)},
      {"deep dotted keys", "toml", repeat("a.", kDeep) + "loglevel = \"warn\""},
      {"deep table header", "toml", "[" + repeat("a.", kDeep) + "a]\nloglevel = \"warn\""},
      {"invalid syntax", "yaml", "loglevel: [warn\n"},
      {"truncated", "yaml", "loglevel: \"warn"},
      {"NUL byte", "yaml", std::string("loglevel: wa\0rn\n", 16)},
      {"invalid UTF-8", "yaml", "loglevel: \xe2\x82\n"},
      {"deep flow sequences", "yaml", "a: " + repeat("[", kDeep) + repeat("]", kDeep)},
      {"deep flow mappings", "yaml", "a: " + repeat("{b: ", kDeep) + "1" + repeat("}", kDeep)},
      {"deep block sequences", "yml", "a:\n" + repeat("- ", kDeep) + "x\n"},
      {"self-referencing alias", "yaml", "loglevel: warn\na: &x [1, *x]\n"},
      {"exponential aliases", "yaml",
       [] {
         std::string text = "loglevel: warn\nl0: &l0 [x, x, x, x]\n";
         // Each list holds four aliases of the one before, so l1 stands for 16 scalars and l30 for
         // 4^31, from a text of about a kilobyte. A reader that expanded aliases without counting
         // the copies would run out of memory or time.
         for (int i = 1; i <= 30; ++i) {
           const std::string name = std::to_string(i);
           const std::string prev = "*l" + std::to_string(i - 1);
           text.append("l").append(name).append(": &l").append(name).append(" [");
           text.append(prev).append(", ").append(prev).append(", ").append(prev);
           text.append(", ").append(prev).append("]\n");
         }
         return text;
       }()},
      {"not a mapping", "yaml", "- loglevel\n- warn\n"},
      {"deep dotted keys", "properties", repeat("a.", kDeep) + "loglevel=warn\n"},
      {"NUL byte", "properties", std::string("loglevel=wa\0rn\n", 15)},
      {"malformed escape", "props", "loglevel=\\u00zz\n"},
      {"cut UTF-16", "yaml", std::string("\xff\xfel\0:\0 \0w\0\n", 11)},
      {"lone surrogate in UTF-16", "yaml", std::string("l\0:\0 \0\x00\xd8\n\0", 10)},
      {"more values than the limit", "ini",
       "[s]\nloglevel = warn\n" + repeat("k = v\n", settings::kMaxNodes)},
      {"more values than the limit", "env",
       "LOGLEVEL=warn\n" + repeat("K=v\nJ=w\n", settings::kMaxNodes / 2)},
      {"deep lists", "hcl", "a = " + repeat("[", kDeep) + repeat("]", kDeep)},
      {"deep blocks", "hcl", repeat("a {\n", kDeep) + repeat("}\n", kDeep)},
      {"deep objects", "hcl", "a = " + repeat("{b = ", kDeep) + "1" + repeat("}", kDeep)},
      {"invalid syntax", "hcl", "loglevel = = \"warn\"\n"},
      {"NUL byte", "dotenv", std::string("LOGLEVEL=wa\0rn\n", 15)},
      {"invalid UTF-8", "env", "LOGLEVEL=\xed\xbf\xbf\n"},
      {"NUL byte", "ini", std::string("loglevel = wa\0rn\n", 17)},
      {"invalid UTF-8", "ini", "[s]\nloglevel = \xf8\x88\x80\x80\x80\n"},
      // Larger than any settings file needs to be: refused before it is read.
      {"tens of megabytes", "json",
       "{\"loglevel\": \"warn\", \"pad\": \"" + std::string(3 * settings::kMaxFileBytes, 'x') +
           "\"}"},
      {"tens of megabytes", "yaml",
       "loglevel: warn\n" + repeat("k: v\n", 3 * settings::kMaxFileBytes / 5)},
  };
  for (const Case& c : cases) {
    // The checks fail inside the helper, where the line number is the same for every case; the
    // trace tells which one it was.
    SCOPED_TRACE(std::string(c.extension) + ": " + std::string(c.what));
    // A new directory for each case keeps the file of an earlier one from being found as a
    // candidate.
    TempDir dir;
    const std::string name = ".config." + std::string(c.extension);
    writeFile(dir / name, c.content);
    expectSilentFallback(dir, name);
  }
}

// The size limit is exact: a file of kMaxFileBytes is read, one byte more is refused unread.
TEST(HostileFiles, SizeLimitIsExact) {
  const std::string head = "{\"loglevel\": \"warn\", \"pad\": \"";
  const std::string tail = "\"}";
  // The padding takes up whatever the head and tail leave, which makes the whole text exactly
  // kMaxFileBytes long and still valid JSON.
  const std::string whole =
      head + std::string(settings::kMaxFileBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(whole.size(), settings::kMaxFileBytes);
  {
    // This scope closes before the second half, so its environment guard is gone when
    // expectSilentFallback sets up its own.
    settings_test::CleanSettingsEnv clean;
    TempDir dir;
    writeFile(dir / ".config.json", whole);
    settings::Store store;
    store.addSearchPath(dir.path());
    store.setName(".config");
    store.setDefault("logLevel", "debug");
    ASSERT_TRUE(store.read().ok());
    EXPECT_EQ(store.getString("loglevel"), "warn");
  }
  TempDir dir;
  // Puts one more x at the front of the padding. The text stays valid JSON, so its size is the
  // only reason left for refusing it.
  writeFile(dir / ".config.json", head + "x" + whole.substr(head.size()));
  expectSilentFallback(dir, ".config.json");
  // The helper keeps its result to itself, so the file is read again here to check the message.
  settings::Store store;
  store.addSearchPath(dir.path());
  store.setName(".config");
  const auto result = store.read();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "read " + (dir / ".config.json") + ": file too large");
}

TEST(HostileFiles, FifoAtCandidateDoesNotBlock) {
  TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo((dir / ".config.json").c_str(), 0644), 0);
  expectSilentFallback(dir, ".config.json");
}

TEST(HostileFiles, DeviceAtCandidateIsNotRead) {
  TempDir dir;
  // /dev/zero has no end, so reading until the end of the file would never stop. As the candidate
  // is a link, it is the target's type that has to be judged.
  std::filesystem::create_symlink("/dev/zero", dir / ".config.toml");
  expectSilentFallback(dir, ".config.toml");
  TempDir other;
  std::filesystem::create_symlink("/dev/tty", other / ".config.yaml");
  // The link can be made even if its target is missing, so the check is skipped on systems without
  // /dev/tty.
  if (std::filesystem::exists("/dev/tty")) expectSilentFallback(other, ".config.yaml");
}

// Root reads any file; the check runs in a child that has given up root, as a user would be.
TEST(HostileFiles, UnreadableFile) {
  TempDir dir;
  writeFile(dir / ".config.json", R"({"loglevel": "warn"})");
  ASSERT_EQ(::chmod((dir / ".config.json").c_str(), 0), 0);
  // Other users must be able to search the directory, so that the child's failure comes from the
  // file's own mode and not from the way to it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Mode 0 stops even the owner unless that is root, so an ordinary user can run the check in this
  // process.
  if (::geteuid() != 0) {
    expectSilentFallback(dir, ".config.json");
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is no longer root, the process may not change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    settings::Store store;
    store.addSearchPath(dir.path());
    store.setName(".config");
    store.setDefault("logLevel", "debug");
    // A failed EXPECT in the child would not reach the parent, so the outcome travels as an exit
    // status. Leaving through _exit also skips destructors, which keeps the child from cleaning up
    // the directory that the parent still owns.
    const bool failed = !store.read().ok();
    ::_exit(failed && store.getString("loglevel") == "debug" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only if the child ended by exiting; a crash by signal is
  // caught here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3 means the child could not give up root";
}

}  // namespace

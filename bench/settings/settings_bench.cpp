// Settings benchmark: what the worst files of each format cost to read or refuse, and what a
// settings file costs `mirth-lantern load`.
//
//   settings_bench [PATH-TO-MIRTH-LANTERN]
//
// Each case is a file of up to the 8 MiB limit, built to be hard for its reader (dense lists,
// many keys, long strings, nesting at the limit, long lines, and what each format adds), read
// the way the store reads it, in a child process of its own: its time, and its peak resident
// memory measured from just before the read. Goals: about a second and ten times the file's
// size. With a program path, it then counts the instructions of `load` (valgrind's callgrind)
// with no settings file and with a three-line .config.yaml.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "settings/formats.h"

extern char** environ;

namespace {

constexpr size_t kSize = settings::kMaxFileBytes;

// `head`, then unit(0), unit(1), ... as long as they fit in the limit together with `tail`.
std::string fill(const std::string& head, const std::function<std::string(size_t)>& unit,
                 const std::string& tail) {
  std::string text = head;
  text.reserve(kSize);
  for (size_t i = 0;; ++i) {
    const std::string next = unit(i);
    if (text.size() + next.size() + tail.size() > kSize) break;
    text += next;
  }
  return text + tail;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// prefix and i, built by appending (g++ 12 warns falsely on "k" + std::string).
std::string cat(const char* prefix, size_t i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

struct Case {
  const char* format;
  const char* what;
  std::function<std::string()> make;
};

const std::string kLong(kSize - 64, 'x');
const int kDeep = settings::kMaxDepth - 2;  // a level short of the limit, so it is read

std::vector<Case> cases() {
  return {
      {"json", "dense list",
       [] {
         return fill(
             "{\"a\":[1", [](size_t) { return ",1"; }, "]}");
       }},
      {"json", "many keys",
       [] {
         return fill(
             "{\"k\":1", [](size_t i) { return cat(",\"k", i) + "\":1"; }, "}");
       }},
      {"json", "long string", [] { return "{\"a\":\"" + kLong + "\"}"; }},
      {"json", "deep nesting",
       [] {
         return fill(
             "{\"k\":1",
             [](size_t i) {
               return cat(",\"k", i) + "\":" + repeat("[", kDeep) + repeat("]", kDeep);
             },
             "}");
       }},
      {"toml", "dense list",
       [] {
         return fill(
             "a = [1", [](size_t) { return ",1"; }, "]\n");
       }},
      {"toml", "many keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("k", i) + "=1\n"; }, "");
       }},
      {"toml", "long string", [] { return "a = \"" + kLong + "\"\n"; }},
      {"toml", "long non-ASCII string",
       [] { return "a = '" + repeat("\xc3\xa9", (kSize - 64) / 2) + "'\n"; }},
      {"toml", "deep nesting",
       [] {
         return fill(
             "",
             [](size_t i) {
               return cat("k", i) + "=" + repeat("[", kDeep) + repeat("]", kDeep) + "\n";
             },
             "");
       }},
      {"toml", "dotted keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("k", i) + repeat(".a", kDeep) + "=1\n"; }, "");
       }},
      {"toml", "long line (inline table)",
       [] {
         return fill(
             "a = {k=1", [](size_t i) { return cat(",k", i) + "=1"; }, "}\n");
       }},
      {"yaml", "dense flow list",
       [] {
         return fill(
             "a: [1", [](size_t) { return ",1"; }, "]\n");
       }},
      {"yaml", "dense block list",
       [] {
         return fill(
             "a:\n", [](size_t) { return "- 1\n"; }, "");
       }},
      {"yaml", "many keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("k", i) + ": 1\n"; }, "");
       }},
      {"yaml", "many quoted keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("'k", i) + "': 1\n"; }, "");
       }},
      {"yaml", "long string", [] { return "a: \"" + kLong + "\"\n"; }},
      {"yaml", "deep nesting",
       [] {
         return fill(
             "",
             [](size_t i) {
               return cat("k", i) + ": " + repeat("[", kDeep) + repeat("]", kDeep) + "\n";
             },
             "");
       }},
      {"yaml", "blank lines in a scalar (32 a run)",
       [] {
         return fill(
             "a: |\n  x\n", [](size_t) { return repeat("\n", 32) + "  x\n"; }, "");
       }},
      {"yaml", "blank lines in a plain scalar",
       [] {
         return fill(
             "a: x\n", [](size_t) { return repeat("\n", 32) + "  x\n"; }, "");
       }},
      {"yaml", "many documents",
       [] {
         return fill(
             "a: 1\n", [](size_t) { return "---\n"; }, "");
       }},
      {"yaml", "aliases",
       [] {
         return fill(
             "a: &a [1, 2, 3, 4, 5, 6, 7, 8]\n", [](size_t i) { return cat("k", i) + ": *a\n"; },
             "");
       }},
      {"properties", "many keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("k", i) + "=1\n"; }, "");
       }},
      {"properties", "dotted keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("k", i) + repeat(".a", kDeep) + "=1\n"; }, "");
       }},
      {"properties", "long line", [] { return "a=" + kLong + "\n"; }},
      {"properties", "continuations",
       [] {
         return fill(
             "a=", [](size_t) { return "x\\\n "; }, "\n");
       }},
      {"properties", "Latin-1", [] { return "a=" + repeat("\xe9", kSize - 64) + "\n"; }},
      {"hcl", "dense list",
       [] {
         return fill(
             "a = [1", [](size_t) { return ",1"; }, "]\n");
       }},
      {"hcl", "many keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("k", i) + " = 1\n"; }, "");
       }},
      {"hcl", "long string", [] { return "a = \"" + kLong + "\"\n"; }},
      {"hcl", "deep nesting",
       [] {
         return fill(
             "",
             [](size_t i) {
               return cat("k", i) + " = " + repeat("[", kDeep) + repeat("]", kDeep) + "\n";
             },
             "");
       }},
      {"hcl", "many blocks",
       [] {
         return fill(
             "", [](size_t i) { return cat("b \"", i) + "\" {\n x = 1\n}\n"; }, "");
       }},
      {"hcl", "flush heredoc",
       [] {
         return fill(
             "a = <<-E\n", [](size_t) { return "  x\n"; }, "E\n");
       }},
      {"dotenv", "many keys",
       [] {
         return fill(
             "", [](size_t i) { return cat("K", i) + "=1\n"; }, "");
       }},
      {"dotenv", "long line", [] { return "A=" + kLong + "\n"; }},
      {"dotenv", "skipped lines",
       [] {
         return fill(
             "", [](size_t) { return "x\n"; }, "");
       }},
      {"dotenv", "unterminated quote", [] { return "A=\"" + std::string(kSize - 64, '\n'); }},
      {"ini", "many keys",
       [] {
         return fill(
             "[s]\n", [](size_t i) { return cat("k", i) + "=1\n"; }, "");
       }},
      {"ini", "many sections",
       [] {
         return fill(
             "", [](size_t i) { return cat("[s", i) + "]\n"; }, "");
       }},
      {"ini", "long line", [] { return "[s]\nk=" + kLong + "\n"; }},
  };
}

double seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Peak and current resident memory of this process in KiB, from /proc/self/status.
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

struct Outcome {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;
  size_t bytes = 0;
  char message[160] = {};
};

// Runs one case in a child, so that each starts with a fresh heap and its peak is its own.
Outcome measure(const Case& c) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Outcome out;
    const std::string text = c.make();
    out.bytes = text.size();
    // Start the peak afresh: from here on it counts the read only (and the file's text).
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const double start = seconds();
    auto tree = settings::parseText(*settings::formatFor(c.format), text);
    out.seconds = seconds() - start;
    out.peakKb = statusKb("VmHWM:");
    out.ok = tree.ok();
    if (!tree.ok())
      std::snprintf(out.message, sizeof out.message, "%s", tree.error().message.c_str());
    if (write(fds[1], &out, sizeof out) != sizeof out) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Outcome out;
  if (read(fds[0], &out, sizeof out) != sizeof out)
    std::snprintf(out.message, sizeof out.message, "crashed");
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

// Instructions of one run of `argv`, from callgrind's "Collected" line.
long long instructions(const std::vector<std::string>& command) {
  char errPath[] = "/tmp/settings-bench-XXXXXX";
  const int fd = mkstemp(errPath);
  close(fd);
  std::vector<std::string> argv = {"valgrind", "--tool=callgrind",
                                   "--callgrind-out-file=/dev/null"};
  argv.insert(argv.end(), command.begin(), command.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  long long count = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
    if (FILE* f = std::fopen(errPath, "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, f)) {
        if (const char* at = std::strstr(line, "Collected :")) count = std::atoll(at + 11);
      }
      std::fclose(f);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  unlink(errPath);
  return count;
}

void loadInstructions(const std::string& program) {
  char home[] = "/tmp/settings-bench-home-XXXXXX";
  if (!mkdtemp(home)) return;
  setenv("HOME", home, 1);
  for (const char* name : {"CONFIGHOME", "HOSTSDIRECTORY", "LOGSDIRECTORY", "CONFIGDIRECTORY",
                           "LOGLEVEL", "LOGFILE"}) {
    unsetenv(name);
  }
  const std::vector<std::string> load = {program, "load"};
  (void)instructions(load);  // the first run makes the tree and config.toml
  const long long none = instructions(load);
  const std::string yaml = std::string(home) + "/.mirth-lantern/config/.config.yaml";
  std::ofstream(yaml) << "loglevel: warn\nlogsdirectory: .mirth-lantern/logs\nlogfile: log\n";
  const long long three = instructions(load);
  std::printf("instructions of `load` (callgrind)\n");
  std::printf("  no settings file          %10lld (goal <= 100000)\n", none);
  std::printf("  3-line .config.yaml       %10lld (ratio %.2f, goal <= 1.30)\n", three,
              none > 0 ? double(three) / double(none) : 0.0);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("worst cases, read as the store reads a file (goal: ~1 s, peak <= 10x the size)\n");
  std::printf("  %-10s %-36s %9s %8s %9s %6s  %s\n", "format", "case", "bytes", "ms", "peak MiB",
              "xsize", "result");
  const char* last = "";
  double worstSeconds = 0;
  double worstRatio = 0;
  for (const Case& c : cases()) {
    const Outcome o = measure(c);
    const double ratio = o.bytes > 0 ? o.peakKb * 1024.0 / double(o.bytes) : 0;
    std::printf("  %-10s %-36s %9zu %8.0f %9.1f %6.1f  %s\n",
                std::strcmp(last, c.format) == 0 ? "" : c.format, c.what, o.bytes, o.seconds * 1e3,
                o.peakKb / 1024.0, ratio, o.ok ? "read" : o.message);
    last = c.format;
    worstSeconds = std::max(worstSeconds, o.seconds);
    worstRatio = std::max(worstRatio, ratio);
  }
  std::printf("  worst: %.2f s, peak %.1f x the size\n", worstSeconds, worstRatio);
  if (argc > 1) loadInstructions(argv[1]);
  return 0;
}

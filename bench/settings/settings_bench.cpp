// Settings benchmark: what the worst files of each format cost to read or refuse, how our
// JSON and TOML readers compare with Python's, and what a settings file costs `mirth-lantern load`.
//
//   settings_bench [PATH-TO-MIRTH-LANTERN]
//
// Each case is a file of up to the 8 MiB limit, built to be hard for its reader (dense lists,
// many keys, long strings, nesting at and far past the limit, long lines, runs of blank lines
// with each line end inside and outside the format's multi-line values, alias copies, table
// headers at the value limit, continuation lines), read the way the store reads it, in a child
// process of its own: its time, and its peak resident memory measured from just before the
// read. Goals: about a second and ten times the file's size. A child is stopped after
// kStopSeconds and held to kMemoryCap, so a runaway case is reported instead of taking the
// machine. The peers read the same files as the store in their own processes, measured the
// same way. With a program path, it then counts the instructions of `load` (valgrind's
// callgrind) with no settings file, a three-line and a nested ten-line .config.yaml.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "settings/formats.h"

// The peers, where their Debian packages are installed (bench/settings/CMakeLists.txt).
#ifdef MIRTH_PEER_RAPIDJSON
#include <rapidjson/document.h>
#endif
#ifdef MIRTH_PEER_SIMDJSON
#include <simdjson.h>
#endif
#ifdef MIRTH_PEER_CPPTOML
#include <cpptoml.h>

#include <istream>
#include <streambuf>
#endif
#ifdef MIRTH_PEER_LIBYAML
#include <yaml.h>
#endif

extern char** environ;

namespace {

constexpr size_t kSize = settings::kMaxFileBytes;
constexpr unsigned kStopSeconds = 10;           // a case still reading then is stopped
constexpr rlim_t kMemoryCap = rlim_t{4} << 30;  // and none may take more address space

// `head`, then unit(0), unit(1), ... as long as they fit in `size` together with `tail`.
std::string fill(const std::string& head, const std::function<std::string(size_t)>& unit,
                 const std::string& tail, size_t size = kSize) {
  std::string text = head;
  text.reserve(size);
  for (size_t i = 0;; ++i) {
    const std::string next = unit(i);
    if (text.size() + next.size() + tail.size() > size) break;
    text += next;
  }
  return text + tail;
}

// `head`, as many copies of `run` as fit, then `tail`.
std::string fillWith(const std::string& head, const std::string& run, const std::string& tail) {
  std::string text = head;
  const size_t room = kSize - head.size() - tail.size();
  text.reserve(kSize);
  for (size_t n = room / run.size(); n > 0; --n) text += run;
  return text + tail;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// `text` with every "\n" written as `eol`.
std::string withEnds(const std::string& text, const std::string& eol) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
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
  std::string what;
  std::function<std::string()> make;
};

struct LineEnd {
  const char* name;
  const char* text;
};
constexpr LineEnd kLineEnds[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};

// A run of blank lines filling the file between `head` and `tail` (written with "\n" for the
// line end), once with each line end.
void blankRuns(std::vector<Case>& out, const char* format, const char* where,
               const std::string& head, const std::string& tail) {
  for (const LineEnd& end : kLineEnds) {
    const std::string eol = end.text;
    out.push_back({format, std::string("blank lines ") + where + ", " + end.name,
                   [=] { return fillWith(withEnds(head, eol), eol, withEnds(tail, eol)); }});
  }
}

// Files built to be costly at the value limit: directives and tags, table names that meet
// only once lowered, many documents, anchors and aliases of large values, and many keys.
void hostileCases(std::vector<Case>& out) {
  const auto tagDirectives = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) {
      text += cat("%TAG !t", i) + cat("! tag:example.com,2000:", i) + "/\n";
    }
    return text;
  };
  out.push_back(
      {"yaml", "100,000 %TAG directives", [=] { return tagDirectives(100000) + "---\na: 1\n"; }});
  out.push_back({"yaml", "10,000 directives, 250,000 tags", [=] {
                   std::string text = tagDirectives(10000) + "---\n";
                   for (size_t i = 0; i < 250000; ++i) {
                     text += cat("k", i) + cat(": !t", i % 10000) + "!x v\n";
                   }
                   return text;
                 }});
  out.push_back({"toml", "512 case spellings of a table x 500 keys, reversed", [] {
                   const std::string name = "abcdefghi";
                   std::string text;
                   for (size_t mask = 512; mask-- > 0;) {
                     std::string spelled = name;
                     for (size_t b = 0; b < name.size(); ++b) {
                       if ((mask >> b) & 1) spelled[b] = static_cast<char>(spelled[b] - 32);
                     }
                     text += "[" + spelled + "]\n";
                     for (size_t k = 500; k-- > 0;) {
                       text += cat("k", mask) + cat("_", k) + " = 1\n";
                     }
                   }
                   return text;
                 }});
  out.push_back({"yaml", "16 documents of 262,000 values", [] {
                   std::string doc = "---\na: [";
                   for (size_t i = 0; i < 262000; ++i) doc += i == 0 ? "0" : ",0";
                   doc += "]\n";
                   return repeat(doc, 16);
                 }});
  out.push_back({"yaml", "8 MiB scalar in 14 anchored sequences, aliased 7 times", [] {
                   std::string text = "a: ";
                   for (int i = 0; i < 14; ++i) text += cat("&a", i) + " [";
                   text += std::string(kSize - 512, 'x');
                   text += std::string(14, ']');
                   text += "\nb: [";
                   for (int i = 0; i < 7; ++i) text += i == 0 ? "*a0" : ", *a0";
                   return text + "]\n";
                 }});
  out.push_back({"yaml", "262,000 anchored scalars", [] {
                   std::string text;
                   for (size_t i = 0; i < 262000; ++i)
                     text += cat("k", i) + cat(": &a", i) + " v\n";
                   return text;
                 }});
  out.push_back({"yaml", "131,000 ? k keys", [] {
                   std::string text;
                   for (size_t i = 0; i < 131000; ++i) text += cat("? k", i) + "\n: v\n";
                   return text;
                 }});
  out.push_back({"toml", "262,000 table headers", [] {
                   std::string text;
                   for (size_t i = 0; i < 262000; ++i) text += cat("[t", i) + "]\n";
                   return text;
                 }});
  out.push_back({"json", "262,000 keys", [] {
                   std::string text = "{";
                   for (size_t i = 0; i < 262000; ++i)
                     text += cat(i == 0 ? "\"k" : ",\"k", i) + "\": 1";
                   return text + "}";
                 }});
}

// The families that hostile files come in, for every format (beside the dense cases below):
// runs of blank lines, nesting far past the limit, alias copies, many tables, continuations
// (the properties reader's continuations are among the dense cases).
std::vector<Case> familyCases() {
  std::vector<Case> out;
  hostileCases(out);
  blankRuns(out, "json", "between values", "{\"a\": 1,\n", "\"b\": 2}\n");
  out.push_back(
      {"json", "nesting far past the limit", [] { return fillWith("{\"a\":", "[", ""); }});
  blankRuns(out, "toml", "between keys", "a = 1\n", "b = 2\n");
  blankRuns(out, "toml", "in a multi-line string", "a = \"\"\"x\n", "y\"\"\"\n");
  out.push_back(
      {"toml", "nesting far past the limit (arrays)", [] { return fillWith("a = ", "[", ""); }});
  out.push_back({"toml", "nesting far past the limit (inline tables)",
                 [] { return fillWith("a = ", "{b = ", ""); }});
  out.push_back({"toml", "131,072 table headers, 262,144 values", [] {
                   std::string text;
                   for (size_t i = 0; i < settings::kMaxNodes / 2; ++i)
                     text += cat("[t", i) + "]\nk = 1\n";
                   return text;
                 }});
  out.push_back({"toml", "table headers past the value limit", [] {
                   return fill(
                       "", [](size_t i) { return cat("[s.t", i) + "]\nk = 1\n"; }, "");
                 }});
  out.push_back({"toml", "arrays of tables past the value limit",
                 [] { return fillWith("", "[[a]]\nk = 1\n", ""); }});
  blankRuns(out, "yaml", "between keys", "a: 1\n", "b: 2\n");
  blankRuns(out, "yaml", "in a literal scalar", "a: |\n  x\n", "  y\n");
  blankRuns(out, "yaml", "in a quoted scalar", "a: \"x\n", "  y\"\n");
  blankRuns(out, "yaml", "in a plain scalar", "a: x\n", "  y\n");
  out.push_back(
      {"yaml", "flow nesting far past the limit", [] { return fillWith("a: ", "[", ""); }});
  out.push_back(
      {"yaml", "block nesting far past the limit", [] { return fillWith("", "- ", "x\n"); }});
  out.push_back({"yaml", "indented keys far past the limit", [] {
                   return fill(
                       "", [](size_t i) { return std::string(i, ' ') + "k:\n"; }, "");
                 }});
  out.push_back({"yaml", "billion laughs (10^9 copies of x)", [] {
                   std::string text = "a: &a [x, x, x, x, x, x, x, x, x]\n";
                   for (char c = 'b'; c <= 'i'; ++c) {
                     const std::string prev(1, char(c - 1));
                     text += std::string(1, c) + ": &" + c + " [" + repeat("*" + prev + ", ", 8) +
                             "*" + prev + "]\n";
                   }
                   return text;
                 }});
  out.push_back({"yaml", "alias copies of a 64-entry list", [] {
                   return fill(
                       "a: &a [" + repeat("x, ", 63) + "x]\n",
                       [](size_t i) { return cat("k", i) + ": *a\n"; }, "");
                 }});
  blankRuns(out, "properties", "between keys", "a=1\n", "b=2\n");
  blankRuns(out, "hcl", "between attributes", "a = 1\n", "b = 2\n");
  blankRuns(out, "hcl", "in a heredoc", "a = <<E\nx\n", "E\n");
  out.push_back(
      {"hcl", "nesting far past the limit (lists)", [] { return fillWith("a = ", "[", ""); }});
  out.push_back(
      {"hcl", "nesting far past the limit (blocks)", [] { return fillWith("", "b {\n", ""); }});
  blankRuns(out, "dotenv", "between keys", "A=1\n", "B=2\n");
  blankRuns(out, "dotenv", "in a quoted value", "A=\"x\n", "y\"\n");
  blankRuns(out, "ini", "between keys", "[s]\na = 1\n", "b = 2\n");
  blankRuns(out, "ini", "in a continued value", "[s]\na = x\n", "  y\n");
  out.push_back(
      {"ini", "continuation lines", [] { return fillWith("[s]\na = x\n", "  y\n", ""); }});
  return out;
}

const std::string kLong(kSize - 64, 'x');
const int kDeep = settings::kMaxDepth - 2;  // a level short of the limit, so it is read

std::vector<Case> denseCases() {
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
  // Read into the stack with plain calls: a stream's buffer would count in the peak it reads.
  char buffer[4096];
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got;
  do {
    got = read(fd, buffer, sizeof buffer - 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0) return -1;
  buffer[got] = '\0';
  for (const char* line = buffer; line != nullptr && *line != '\0';) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) {
      return std::atol(line + std::strlen(field));
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return -1;
}

struct Outcome {
  bool ok = false;
  double seconds = 0;  // the fastest of the runs
  long baseKb = 0;     // resident memory before the file's text was made: the bench's own
  long startKb = 0;    // resident memory just before the first read
  long peakKb = 0;     // the peak during the first read
  size_t bytes = 0;
  char message[160] = {};
};

void resetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Reads `text` once with a peer library; false when it refused it or the peer is missing.
using PeerRead = bool (*)(const std::string& text);
void warmUp(const char* format, PeerRead peer);

// Reads one case `runs` times in a child, so that each starts with a fresh heap and its peak is
// its own; the child is stopped after kStopSeconds and held to kMemoryCap of address space.
Outcome measure(const Case& c, int runs = 1) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const rlimit cap{kMemoryCap, kMemoryCap};
    setrlimit(RLIMIT_AS, &cap);
    Outcome out;
    out.baseKb = statusKb("VmRSS:");
    // Shared with the tree as the store shares the file it read.
    const auto owner = std::make_shared<const std::string>(c.make());
    const std::string& text = *owner;
    out.bytes = text.size();
    out.seconds = 1e9;
    warmUp(c.format, nullptr);
    // Start the peak afresh: from here on it counts the read only (and the file's text).
    resetPeak();
    out.startKb = statusKb("VmRSS:");
    // What is known before the read goes first, so that a stopped case still tells its size.
    if (write(fds[1], &out, sizeof out) != sizeof out) _exit(1);
    alarm(kStopSeconds * runs);
    try {
      for (int i = 0; i < runs; ++i) {
        const double start = seconds();
        auto tree = settings::parseText(*settings::formatFor(c.format), text, owner);
        out.seconds = std::min(out.seconds, seconds() - start);
        if (i == 0) out.peakKb = statusKb("VmHWM:");
        out.ok = tree.ok();
        if (!tree.ok())
          std::snprintf(out.message, sizeof out.message, "%s", tree.error().message.c_str());
      }
    } catch (const std::bad_alloc&) {
      out.peakKb = statusKb("VmHWM:");
      std::snprintf(out.message, sizeof out.message, "out of memory (over %llu GiB)",
                    static_cast<unsigned long long>(kMemoryCap >> 30));
    }
    if (write(fds[1], &out, sizeof out) != sizeof out) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  auto receive = [&](Outcome& out) {
    ssize_t got;
    do {
      got = read(fds[0], &out, sizeof out);
    } while (got < 0 && errno == EINTR);
    return got == sizeof out;
  };
  Outcome before;
  Outcome out;
  const bool complete = receive(before) && receive(out);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete) {
    out = before;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
      out.seconds = kStopSeconds;
      std::snprintf(out.message, sizeof out.message, "stopped: still reading after %u s",
                    kStopSeconds);
    } else {
      std::snprintf(out.message, sizeof out.message, "crashed");
    }
  }
  return out;
}

// Runs `command` and gives what it wrote to descriptor `fd` (1 or 2); the other goes to
// /dev/null.
std::string output(const std::vector<std::string>& command, int fd) {
  char path[] = "/tmp/settings-bench-XXXXXX";
  const int tmp = mkstemp(path);
  if (tmp < 0) return {};
  close(tmp);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 3 - fd, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, fd, path, O_WRONLY | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  std::string text;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  posix_spawn_file_actions_destroy(&actions);
  unlink(path);
  return text;
}

// Instructions of one run of `command`, from callgrind's "Collected" line.
long long instructions(const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"valgrind", "--tool=callgrind",
                                   "--callgrind-out-file=/dev/null"};
  argv.insert(argv.end(), command.begin(), command.end());
  const std::string log = output(argv, 2);
  const size_t at = log.find("Collected :");
  return at == std::string::npos ? -1 : std::atoll(log.c_str() + at + 11);
}

// The peak that the file and its read hold, without the pages the bench process holds of its
// own (some 10 MiB, where the program holds 1.5), which would count against the file's size.
long heldKb(const Outcome& o) { return std::max(0L, o.peakKb - o.baseKb); }

void printCase(const char* format, const Case& c, const Outcome& o) {
  const double ratio = o.bytes > 0 ? heldKb(o) * 1024.0 / double(o.bytes) : 0;
  std::printf("  %-10s %-46s %9zu %8.0f %9.1f %6.1f  %s\n", format, c.what.c_str(), o.bytes,
              o.seconds * 1e3, heldKb(o) / 1024.0, ratio, o.ok ? "read" : o.message);
}

// The peers read the same file in a Python of Debian's, measured as measure() measures ours:
// the fastest of the runs, and the peak from just before the first read.
constexpr const char* kPythonPeer = R"(import sys, time
def kb(field):
    for line in open('/proc/self/status'):
        if line.startswith(field):
            return int(line.split()[1])
path, kind, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
if kind == 'json':
    import json
    parse = lambda data: json.loads(data)
else:
    import tomllib
    parse = lambda data: tomllib.loads(data.decode())
data = open(path, 'rb').read()
open('/proc/self/clear_refs', 'w').write('5')
start = kb('VmRSS:')
best = 1e9
for i in range(runs):
    t = time.perf_counter()
    value = parse(data)
    best = min(best, time.perf_counter() - t)
    if i == 0:
        peak = kb('VmHWM:')
    del value
print(best, start, peak)
)";

// Python's reading of `text` as `kind` ("json" or "toml"); ok false when it could not run.
Outcome python(const std::string& text, const char* kind, int runs) {
  Outcome out;
  char path[] = "/tmp/settings-bench-peer-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return out;
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  const std::string line =
      output({"python3", "-c", kPythonPeer, path, kind, std::to_string(runs)}, 1);
  unlink(path);
  out.bytes = text.size();
  out.ok = std::sscanf(line.c_str(), "%lf %ld %ld", &out.seconds, &out.startKb, &out.peakKb) == 3;
  return out;
}

const std::string kNote =
    "kept for the nightly reports and the monthly audit; ask the database team before moving it "
    "to another host or changing its port";

// Settings-like documents of about `size` bytes: tables of a few keys with text, numbers, truth
// values and short lists, as a user's file holds them, at no more than the value limit.
std::string peerJson(size_t size) {
  return fill(
      "{",
      [](size_t i) {
        return cat("\"server", i) + "\": {\"host\": \"" + cat("db", i) +
               ".internal.example.org\", \"path\": \"/var/lib/mirth-lantern/caf\\u00e9/" +
               std::to_string(i) + "\", \"port\": 5432, \"on\": true, \"note\": \"" + kNote +
               "\"},\n";
      },
      "\"last\": [1, 2.5, null]}", size);
}

std::string peerToml(size_t size) {
  return fill(
      "",
      [](size_t i) {
        return cat("[server", i) + "]\nhost = \"" + cat("db", i) +
               ".internal.example.org\"\npath = '/var/lib/mirth-lantern/caf\xc3\xa9/" +
               std::to_string(i) + "'\nport = 5432\non = true\nnote = \"" + kNote + "\"\n";
      },
      "", size);
}

double growth(const Outcome& o) {
  return o.bytes > 0 ? (o.peakKb - o.startKb) * 1024.0 / double(o.bytes) : 0;
}

// Realistic settings files of about `size` bytes in each format: tables of a few keys with
// text, numbers, truth values and a short list, as users write them, under the value limit.
std::string realistic(const std::string& format, size_t size) {
  if (format == "json") return peerJson(size);
  if (format == "toml") return peerToml(size);
  std::function<std::string(size_t)> unit;
  std::string head;
  std::string tail;
  if (format == "yaml") {
    unit = [](size_t i) {
      return cat("server", i) + ":\n  host: " + cat("db", i) +
             ".internal.example.org\n  path: /var/lib/mirth-lantern/caf\xc3\xa9/" +
             std::to_string(i) + "\n  port: 5432\n  on: true\n  note: " + kNote + "\n";
    };
  } else if (format == "properties") {
    unit = [](size_t i) {
      const std::string k = cat("server", i);
      return k + ".host=" + cat("db", i) + ".internal.example.org\n" + k +
             ".path=/var/lib/mirth-lantern/caf\\u00e9/" + std::to_string(i) + "\n" + k +
             ".port=5432\n" + k + ".on=true\n" + k + ".note=" + kNote + "\n";
    };
  } else if (format == "hcl") {
    unit = [](size_t i) {
      return cat("server \"s", i) + "\" {\n  host = \"" + cat("db", i) +
             ".internal.example.org\"\n  path = \"/var/lib/mirth-lantern/caf\xc3\xa9/" +
             std::to_string(i) +
             "\"\n  port = 5432\n  on = true\n  names = [\"main\", \"backup\"]\n  note = \"" +
             kNote + "\"\n}\n";
    };
  } else if (format == "dotenv") {
    unit = [](size_t i) {
      const std::string k = cat("SERVER", i);
      return k + "_HOST=" + cat("db", i) + ".internal.example.org\n" + k +
             "_PATH='/var/lib/mirth-lantern/caf\xc3\xa9/" + std::to_string(i) + "'\n" + k +
             "_PORT=5432\n" + k + "_ON=true\n" + k + "_NOTE=\"" + kNote + "\"\n";
    };
  } else {
    unit = [](size_t i) {
      return cat("[server", i) + "]\nhost = " + cat("db", i) +
             ".internal.example.org\npath = /var/lib/mirth-lantern/caf\xc3\xa9/" +
             std::to_string(i) + "\nport = 5432\non = true\nnote = " + kNote + "\n";
    };
  }
  return fill(head, unit, tail, size);
}

#ifdef MIRTH_PEER_RAPIDJSON
bool readRapidJson(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  return !doc.HasParseError();
}
#endif
#ifdef MIRTH_PEER_SIMDJSON
bool readSimdjson(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  return parser.parse(text.data(), text.size()).get(doc) == simdjson::SUCCESS;
}
#endif
#ifdef MIRTH_PEER_CPPTOML
// The text as a stream without a copy, so the peer's peak is its own.
struct MemoryBuffer : std::streambuf {
  explicit MemoryBuffer(const std::string& text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};
bool readCpptoml(const std::string& text) {
  MemoryBuffer buffer(text);
  std::istream in(&buffer);
  try {
    cpptoml::parser parser(in);
    return parser.parse() != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}
#endif
#ifdef MIRTH_PEER_LIBYAML
// The event parser alone, every event taken and freed: no tree at all.
bool readLibyamlEvents(const std::string& text) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return false;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  bool ok = true;
  for (bool done = false; !done;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      ok = false;
      break;
    }
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return ok;
}
#endif

struct Sample {
  bool ok = false;
  double seconds = 0;  // the fastest of a child's repetitions
  double extra = 0;    // peak growth during the first read, in bytes a byte of the file
};

// The peer of `name`, or nullptr for ours.
PeerRead peerNamed(std::string_view name) {
#ifdef MIRTH_PEER_RAPIDJSON
  if (name == "RapidJSON") return readRapidJson;
#endif
#ifdef MIRTH_PEER_SIMDJSON
  if (name == "simdjson") return readSimdjson;
#endif
#ifdef MIRTH_PEER_CPPTOML
  if (name == "cpptoml") return readCpptoml;
#endif
#ifdef MIRTH_PEER_LIBYAML
  if (name == "libyaml events") return readLibyamlEvents;
#endif
  (void)name;
  return nullptr;
}

// A first read of a small file of the format pages in the reader's code and sets up the
// allocator, which a program pays once, whatever the size of its file (some 300-600 KiB here,
// five to ten bytes a byte of a 64 KiB file); the heap it leaves is handed back, so that none
// of it hides what the measured read takes. With a peer, the peer reads it.
void warmUp(const char* format, PeerRead peer) {
  const auto small = std::make_shared<const std::string>(realistic(format, 512));
  if (peer != nullptr) {
    peer(*small);
  } else {
    (void)settings::parseText(*settings::formatFor(format), *small, small);
  }
  malloc_trim(0);
}

// In a process of its own (see main): reads the file at `path` `reps` times with `reader`,
// ours as `format` or a peer, and prints the fastest time, the peak growth during the first
// read in bytes a byte of the file, and whether it was read. The file's bytes are in memory
// before the peak starts, as the store has them before its reader runs.
int readOne(const char* reader, const char* format, const char* path, int reps) {
  std::ifstream in(path, std::ios::binary);
  auto text = std::make_shared<std::string>();
  in.seekg(0, std::ios::end);
  text->resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  const std::shared_ptr<const std::string> owner = text;
  const PeerRead peer = peerNamed(reader);
  auto readWith = [&](const std::shared_ptr<const std::string>& bytes) {
    if (peer != nullptr) return peer(*bytes);
    return settings::parseText(*settings::formatFor(format), *bytes, bytes).ok();
  };
  warmUp(format, peer);
  double best = 1e9;
  double extra = 0;
  bool ok = false;
  resetPeak();
  const long startKb = statusKb("VmRSS:");
  for (int i = 0; i < reps; ++i) {
    const double start = seconds();
    const bool read = readWith(owner);
    best = std::min(best, seconds() - start);
    if (i == 0) {
      extra = (statusKb("VmHWM:") - startKb) * 1024.0 / double(owner->size());
      ok = read;
    }
  }
  std::printf("%.9f %.4f %d\n", best, extra, ok ? 1 : 0);
  return 0;
}

// One sample: a fresh process of this program reads the file, so that no heap left by the
// bench itself hides the reader's own memory.
Sample sampleOnce(const char* reader, const char* format, const std::string& path, int reps) {
  const std::string line =
      output({"/proc/self/exe", "--read", reader, format, path, std::to_string(reps)}, 1);
  Sample out;
  int ok = 0;
  if (std::sscanf(line.c_str(), "%lf %lf %d", &out.seconds, &out.extra, &ok) == 3) {
    out.ok = ok == 1;
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void peers() {
  char dir[] = "/tmp/settings-bench-peers-XXXXXX";
  if (!mkdtemp(dir)) return;
  std::printf(
      "\nbeside Python's readers (the fastest of several runs; peak growth during the "
      "read as a multiple of the size)\n");
  std::printf("  %-6s %-8s %10s %10s %7s %8s %8s  %s\n", "format", "size", "ours ms", "python ms",
              "ratio", "ours x", "python x", "goal");
  struct Peer {
    const char* kind;
    const char* label;
    size_t size;
    int runs;
  };
  const Peer list[] = {{"json", "64 KiB", 64u << 10, 200},
                       {"json", "1 MiB", 1u << 20, 20},
                       {"json", "8 MiB", kSize, 5},
                       {"toml", "1 MiB", 1u << 20, 10},
                       {"toml", "8 MiB", kSize, 3}};
  for (const Peer& p : list) {
    const bool json = std::strcmp(p.kind, "json") == 0;
    const size_t size = p.size;
    const std::string text = json ? peerJson(size) : peerToml(size);
    // Ours reads in a fresh process of its own, as Python does, so that no page the bench
    // itself left counts in its peak.
    const std::string path = std::string(dir) + "/" + p.kind + "-" + std::to_string(size);
    std::ofstream(path, std::ios::binary) << text;
    const Sample ours = sampleOnce("ours", p.kind, path, p.runs);
    std::remove(path.c_str());
    const Outcome theirs = python(text, p.kind, p.runs);
    if (!theirs.ok) {
      std::printf("  %-6s %-8s python3 did not run\n", p.kind, p.label);
      continue;
    }
    const double mib = double(text.size()) / (1 << 20);
    const bool perMib = !json;  // TOML's goal is per MiB and its peak
    std::printf("  %-6s %-8s %10.2f %10.2f %7.2f %8.1f %8.1f  %s%s\n", p.kind, p.label,
                ours.seconds * 1e3 / (perMib ? mib : 1), theirs.seconds * 1e3 / (perMib ? mib : 1),
                ours.seconds / theirs.seconds, ours.extra, growth(theirs),
                json ? "time <= Python's" : "ms per MiB; peak <= 10x",
                ours.ok ? "" : "  (ours refused it!)");
  }
  rmdir(dir);
}

// Every reader on the same realistic files beside the best libraries Debian has for its format,
// each read in a process of its own, the rounds interleaved so that a slow moment of the
// machine falls on all of them alike.
void floors() {
  constexpr int kRounds = 11;
  struct Size {
    const char* label;
    size_t bytes;
    int reps;
  };
  const Size sizes[] = {{"64 KiB", 64u << 10, 40}, {"1 MiB", 1u << 20, 5}, {"8 MiB", kSize, 1}};
  struct Row {
    std::string format;
    const char* reader;
    PeerRead peer;
  };
  std::vector<Row> rows;
  for (const char* format : {"json", "toml", "yaml", "properties", "hcl", "dotenv", "ini"}) {
    rows.push_back({format, "ours", nullptr});
#ifdef MIRTH_PEER_RAPIDJSON
    if (std::strcmp(format, "json") == 0) rows.push_back({format, "RapidJSON", readRapidJson});
#endif
#ifdef MIRTH_PEER_SIMDJSON
    if (std::strcmp(format, "json") == 0) rows.push_back({format, "simdjson", readSimdjson});
#endif
#ifdef MIRTH_PEER_CPPTOML
    if (std::strcmp(format, "toml") == 0) rows.push_back({format, "cpptoml", readCpptoml});
#endif
#ifdef MIRTH_PEER_LIBYAML
    if (std::strcmp(format, "yaml") == 0)
      rows.push_back({format, "libyaml events", readLibyamlEvents});
#endif
  }
  // files[r][s]: the realistic file of row r's format at size s, one for all rows of a format.
  char dir[] = "/tmp/settings-bench-files-XXXXXX";
  if (!mkdtemp(dir)) return;
  std::vector<std::vector<std::string>> files(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0 && rows[r - 1].format == rows[r].format) {
      files[r] = files[r - 1];
      continue;
    }
    for (const Size& size : sizes) {
      const std::string path =
          std::string(dir) + "/" + rows[r].format + "-" + std::to_string(size.bytes);
      std::ofstream(path, std::ios::binary) << realistic(rows[r].format, size.bytes);
      files[r].push_back(path);
    }
  }
  std::vector<std::vector<std::vector<Sample>>> samples(
      rows.size(), std::vector<std::vector<Sample>>(std::size(sizes)));
  for (int round = 0; round < kRounds; ++round) {
    for (size_t s = 0; s < std::size(sizes); ++s) {
      for (size_t r = 0; r < rows.size(); ++r) {
        samples[r][s].push_back(sampleOnce(rows[r].peer == nullptr ? "ours" : rows[r].reader,
                                           rows[r].format.c_str(), files[r][s], sizes[s].reps));
      }
    }
  }
  std::printf(
      "\nrealistic files beside the best peers (median of %d interleaved rounds, each reader in "
      "its own process; extra = peak growth during the read in bytes a byte of the file)\n",
      kRounds);
  std::printf("  %-10s %-15s %-7s %9s %8s %7s %7s  %s\n", "format", "reader", "size", "ms/MiB",
              "extra", "time x", "peak x", "goal");
  for (size_t r = 0; r < rows.size(); ++r) {
    // The row the peers are held against: ours, of the same format.
    size_t ours = r;
    while (ours > 0 && rows[ours].peer != nullptr) --ours;
    for (size_t s = 0; s < std::size(sizes); ++s) {
      std::vector<double> times;
      std::vector<double> extras;
      bool ok = true;
      for (const Sample& one : samples[r][s]) {
        times.push_back(one.seconds);
        extras.push_back(one.extra);
        ok = ok && one.ok;
      }
      std::vector<double> ourTimes;
      std::vector<double> ourExtras;
      for (const Sample& one : samples[ours][s]) {
        ourTimes.push_back(one.seconds);
        ourExtras.push_back(one.extra);
      }
      const double mib = double(std::filesystem::file_size(files[r][s])) / (1 << 20);
      const double t = median(times);
      const double e = median(extras);
      std::string goal;
      if (rows[r].peer == nullptr) {
        goal = "extra <= 4";
      } else if (rows[r].format == "json" && std::strcmp(rows[r].reader, "RapidJSON") == 0) {
        goal = "ours <= 1.2x its time and peak";
      } else if (rows[r].format == "toml") {
        goal = s == 0 ? "(none at 64 KiB)" : "ours faster";
      } else if (rows[r].format == "yaml") {
        goal = "ours no slower";
      } else {
        goal = "(the floor)";
      }
      // Ours against this peer: above 1 means ours is slower or takes more.
      const double timeRatio = t > 0 ? median(ourTimes) / t : 0;
      const double peakRatio = e > 0 ? median(ourExtras) / e : 0;
      if (rows[r].peer == nullptr) {
        std::printf("  %-10s %-15s %-7s %9.2f %8.2f %7s %7s  %s%s\n",
                    r == ours ? rows[r].format.c_str() : "", rows[r].reader, sizes[s].label,
                    t * 1e3 / mib, e, "", "", goal.c_str(), ok ? "" : "  (refused!)");
      } else {
        std::printf("  %-10s %-15s %-7s %9.2f %8.2f %7.2f %7.2f  %s%s\n", "", rows[r].reader,
                    sizes[s].label, t * 1e3 / mib, e, timeRatio, peakRatio, goal.c_str(),
                    ok ? "" : "  (refused!)");
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// A settings file as a user writes it, in each format: the three settings the program reads,
// and for ten lines a table of a few more beside them.
struct SmallFile {
  const char* extension;
  const char* three;
  const char* ten;
};
constexpr SmallFile kSmallFiles[] = {
    {"json",
     "{\"loglevel\": \"warn\",\n\"logsdirectory\": \".mirth-lantern/logs\",\n\"logfile\": "
     "\"log\"}\n",
     "{\n  \"loglevel\": \"warn\",\n  \"logsdirectory\": \".mirth-lantern/logs\",\n  \"logfile\": "
     "\"log\",\n  \"database\": {\n    \"host\": \"localhost\",\n    \"port\": 5432,\n    "
     "\"names\": [\"main\", \"backup\"]\n  }\n}\n"},
    {"toml", "loglevel = \"warn\"\nlogsdirectory = \".mirth-lantern/logs\"\nlogfile = \"log\"\n",
     "# where the log goes\nloglevel = \"warn\"\nlogsdirectory = \".mirth-lantern/logs\"\nlogfile "
     "= \"log\"\n\n[database]\nhost = \"localhost\"\nport = 5432\nnames = [\"main\", "
     "\"backup\"]\nuser = \"admin\"\n"},
    {"yaml", "loglevel: warn\nlogsdirectory: .mirth-lantern/logs\nlogfile: log\n",
     "loglevel: warn\nlogsdirectory: .mirth-lantern/logs\nlogfile: log\ndatabase:\n  host: "
     "localhost\n  port: 5432\n  names:\n    - main\n    - backup\n  user: admin\n"},
    {"properties", "loglevel=warn\nlogsdirectory=.mirth-lantern/logs\nlogfile=log\n",
     "# where the log goes\nloglevel=warn\nlogsdirectory=.mirth-lantern/logs\nlogfile=log\n\n"
     "database.host=localhost\ndatabase.port=5432\ndatabase.names=main,backup\ndatabase.user="
     "admin\n"},
    {"hcl", "loglevel = \"warn\"\nlogsdirectory = \".mirth-lantern/logs\"\nlogfile = \"log\"\n",
     "loglevel = \"warn\"\nlogsdirectory = \".mirth-lantern/logs\"\nlogfile = \"log\"\n\n"
     "database {\n  host = \"localhost\"\n  port = 5432\n  names = [\"main\", \"backup\"]\n  "
     "user = \"admin\"\n}\n"},
    {"dotenv", "LOGLEVEL=warn\nLOGSDIRECTORY=.mirth-lantern/logs\nLOGFILE=log\n",
     "# where the log goes\nLOGLEVEL=warn\nLOGSDIRECTORY=.mirth-lantern/logs\nLOGFILE=log\n\n"
     "DATABASE_HOST=localhost\nDATABASE_PORT=5432\nDATABASE_NAMES=\"main backup\"\n"
     "DATABASE_USER=admin\n"},
    {"ini", "[main]\nloglevel = warn\nlogfile = log\n",
     "; where the log goes\n[main]\nloglevel = warn\nlogsdirectory = .mirth-lantern/logs\nlogfile "
     "= log\n\n[database]\nhost = localhost\nport = 5432\nuser = admin\n"},
};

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
  auto ratio = [none](long long n) { return none > 0 ? double(n) / double(none) : 0.0; };
  std::printf("\ninstructions of `load` (callgrind)\n");
  std::printf("  no settings file          %10lld (goal <= 100000)\n", none);
  std::printf("  %-10s %12s %7s %12s %7s  %s\n", "format", "3 lines", "ratio", "10 lines", "ratio",
              "goal");
  for (const SmallFile& file : kSmallFiles) {
    const std::string path = std::string(home) + "/.mirth-lantern/config/.config." + file.extension;
    std::ofstream(path) << file.three;
    const long long three = instructions(load);
    std::ofstream(path) << file.ten;
    const long long ten = instructions(load);
    std::remove(path.c_str());
    std::printf("  %-10s %12lld %7.2f %12lld %7.2f  3 lines <= 1.10, 10 lines <= 1.20\n",
                file.extension, three, ratio(three), ten, ratio(ten));
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

void worstCases() {
  std::printf(
      "worst cases, read as the store reads a file (goal: ~1 s, peak <= 10x the size; the peak "
      "of the file and its read, the bench's own pages aside)\n");
  std::printf("  %-10s %-46s %9s %8s %9s %6s  %s\n", "format", "case", "bytes", "ms", "peak MiB",
              "xsize", "result");
  std::vector<Case> all = denseCases();
  for (Case& c : familyCases()) all.push_back(std::move(c));
  // Listed by format, dense cases first, in the order of the store's formats.
  std::stable_sort(all.begin(), all.end(), [](const Case& a, const Case& b) {
    return settings::formatFor(a.format) < settings::formatFor(b.format);
  });
  const char* last = "";
  double worstSeconds = 0;
  double worstRatio = 0;
  for (const Case& c : all) {
    const Outcome o = measure(c);
    printCase(std::strcmp(last, c.format) == 0 ? "" : c.format, c, o);
    last = c.format;
    worstSeconds = std::max(worstSeconds, o.seconds);
    // The 520-byte file is held to 32 MiB, not to ten times its size.
    if (o.bytes >= (1u << 20))
      worstRatio = std::max(worstRatio, heldKb(o) * 1024.0 / double(o.bytes));
  }
  std::printf("  worst: %.2f s, peak %.1f x the size (files of 1 MiB and more)\n", worstSeconds,
              worstRatio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--read") == 0) {
    return readOne(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  }
  // The realistic file of a format and size, for a figure measured by hand.
  if (argc == 4 && std::strcmp(argv[1], "--realistic") == 0) {
    const std::string text = realistic(argv[2], std::strtoul(argv[3], nullptr, 10));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  worstCases();
  peers();
  floors();
  if (argc > 1) loadInstructions(argv[1]);
  return 0;
}

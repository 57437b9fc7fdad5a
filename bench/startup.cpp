// Start-up benchmark: how `mirth-lantern load` and `mirth-lantern --help` compare with
// /bin/true, in wall time (paired runs, median) and in instructions (valgrind's callgrind).
//
//   startup_bench PATH-TO-MIRTH-LANTERN [RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Runs argv with all three standard streams on /dev/null (or stderr to `errPath`); returns the
// wall time in nanoseconds.
int64_t run(const std::vector<std::string>& argv, const char* errPath = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int64_t start = nowNs();
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", args[0]);
    std::exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  int64_t took = nowNs() - start;
  posix_spawn_file_actions_destroy(&actions);
  return took;
}

int64_t median(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Instructions executed by the command, from callgrind's "Collected" line.
long long instructions(const std::vector<std::string>& command) {
  char errPath[] = "/tmp/startup-bench-XXXXXX";
  int fd = mkstemp(errPath);
  close(fd);
  std::vector<std::string> argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
  argv.insert(argv.end(), command.begin(), command.end());
  run(argv, errPath);
  long long count = -1;
  if (FILE* f = std::fopen(errPath, "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      if (const char* at = std::strstr(line, "Collected :")) count = std::atoll(at + 11);
    }
    std::fclose(f);
  }
  unlink(errPath);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-MIRTH-LANTERN [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1000;

  // A home of its own, with the tree and settings file already made by a first run.
  char home[] = "/tmp/startup-bench-home-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);
  run({program, "load"});

  const std::vector<std::string> truth = {"/bin/true"};
  const std::vector<std::vector<std::string>> commands = {{program, "load"}, {program, "--help"}};
  const char* names[] = {"load", "--help"};

  std::printf("start-up, %d paired runs each, median wall time\n", runs);
  for (size_t c = 0; c < commands.size(); ++c) {
    std::vector<int64_t> ours, base;
    for (int i = 0; i < 20; ++i) run(commands[c]), run(truth);  // warm the caches
    for (int i = 0; i < runs; ++i) {
      // Alternate which goes first so neither profits from the other's warm-up.
      if (i % 2) {
        ours.push_back(run(commands[c]));
        base.push_back(run(truth));
      } else {
        base.push_back(run(truth));
        ours.push_back(run(commands[c]));
      }
    }
    const double ratio = double(median(ours)) / double(median(base));
    std::printf("  mirth-lantern %-7s %8.1f us   /bin/true %8.1f us   ratio %.2f (goal <= 1.00)\n",
                names[c], median(ours) / 1e3, median(base) / 1e3, ratio);
  }
  std::printf("instructions (callgrind)\n");
  for (size_t c = 0; c < commands.size(); ++c) {
    std::printf("  mirth-lantern %-7s %10lld (goal < 300000)\n", names[c], instructions(commands[c]));
  }
  std::printf("  /bin/true             %10lld\n", instructions(truth));

  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}

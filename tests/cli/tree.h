#pragma once
// A small tree shaped like a typical program (a root grouping two commands, a text flag for
// everyone, a boolean for the root only) whose run functions and initializer leave a trace.

#include <string>
#include <vector>

#include "cli/command.h"

namespace clitest {

struct Tree {
  Tree();
  ~Tree();

  /// What one execution did, in one line: "init", "run add <x><y>", "help add", "unknown topic",
  /// "error: <message>", plus "config=<v>" and "toggle" when they were set.
  std::string run(const std::vector<std::string>& args);

  cli::Command root{"prog", "A root", "Root long text\nsecond line\n\n"};
  cli::Command add{"add", "Add something", "Add long text", record};
  cli::Command load{"load", "Load something", "Load long text", record};
  std::string config;
  const bool* toggle = nullptr;
  cli::StringOutput out;
  cli::StringOutput err;
  std::string trace;
  base::Result<void> last;

 private:
  static void record(cli::Command& command, const std::vector<std::string>& args);
  static void init();
};

}  // namespace clitest

#pragma once
// Running a helper program as a child process: argv handed over as it is (never through a
// shell), standard input from /dev/null, standard error discarded, standard output captured.

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace base {

/// Runs argv[0] (looked up in PATH) with `argv` and returns what it printed on standard output
/// when it exits with status 0. Errors: "exit status N" when it ran and failed, the system's
/// reason when it could not start ("exec: infocmp: no such file or directory"), or
/// "signal: killed" when it did not finish within `timeout` and was killed. Output beyond
/// `maxOutput` bytes is an error too ("output too large").
Result<std::string> runCapture(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5),
                               size_t maxOutput = 4u << 20);

}  // namespace base

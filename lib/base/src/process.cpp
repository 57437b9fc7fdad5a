/*
 * Runs a program directly, without a shell, and returns what it wrote to standard output, bounded
 * by a time limit and a size limit. runCapture spawns the child with a pipe as its standard
 * output, reads until end of output or a limit, then reaps the child. One monotonic deadline
 * covers both the reading and the waiting. Output is returned only for exit status 0; other
 * endings become an error, worded by exitText when no limit was hit.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "base/fd.h"

extern char** environ;

namespace base {
namespace {

// Monotonic, so setting the system clock cannot stretch or cut a running deadline.
int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

std::string exitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    // The abbreviation lacks its prefix: SIGTERM comes back as "TERM" and gives "signal: SIGTERM".
    // A signal without a name gives its number.
    const char* name = sigabbrev_np(WTERMSIG(status));
    std::string text = "signal: ";
    if (WTERMSIG(status) == SIGKILL) return text + "killed";
    return text + (name ? std::string("SIG") + name : std::to_string(WTERMSIG(status)));
  }
  return "exit status " + std::to_string(status);
}

}  // namespace

Result<std::string> runCapture(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout, size_t maxOutput) {
  if (argv.empty()) return Error{"exec: no command"};
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return sysError("pipe", "for " + argv[0], errno);
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // The child starts with default signal dispositions and an empty mask, whatever ours are.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // These pointers borrow argv's strings; the null pushed after them ends the list for
  // posix_spawnp.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return sysError("exec:", argv[0], rc);
  // While the parent holds a write end, the pipe never reports end of output, even after the child
  // exits.
  writeEnd.reset();

  std::string out;
  bool killed = false;
  bool tooLarge = false;
  const int64_t deadline = nowMs() + timeout.count();
  char buf[4096];
  for (;;) {
    int64_t left = deadline - nowMs();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd pfd{readEnd.get(), POLLIN, 0};
    int ready = retryOnEintr([&] { return ::poll(&pfd, 1, static_cast<int>(left)); });
    if (ready < 0) break;
    // Back to the top, where the deadline is checked again and the child killed if it has passed.
    if (ready == 0) continue;
    ssize_t n = retryOnEintr([&] { return ::read(readEnd.get(), buf, sizeof buf); });
    if (n <= 0) break;
    // Tested before appending, so the result never exceeds maxOutput; exactly maxOutput bytes
    // still pass.
    if (out.size() + static_cast<size_t>(n) > maxOutput) {
      ::kill(pid, SIGKILL);
      tooLarge = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  readEnd.reset();

  // A child that closed its output may still linger: hold it to the same deadline.
  int status = 0;
  for (;;) {
    // After a deadline kill a blocking wait is fine, since SIGKILL cannot be caught. Otherwise
    // poll, so that the deadline still applies.
    pid_t done = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return sysError("wait", argv[0], errno);
    if (done == 0) {
      if (nowMs() >= deadline) {
        ::kill(pid, SIGKILL);
        killed = true;
      } else {
        ::usleep(1000);
      }
    }
  }
  // Comes before the status check, which would report our own kill as the child's failure.
  if (tooLarge) return Error{"output too large"};
  if (killed) return Error{"signal: killed"};
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return Error{exitText(status)};
  return out;
}

}  // namespace base

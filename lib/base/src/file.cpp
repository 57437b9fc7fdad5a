#include "base/file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/io.h"

namespace base {

namespace {

// The kernel gives up after 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

// One name still to be looked up. `end` is where, in the caller's path, the component that
// led here ends: the prefix that error messages name. `fromLink` marks names that came out of
// a link's target.
struct Component {
  std::string name;
  size_t end;
  bool fromLink;
};

// The names still to be looked up, the next one at the back.
using Todo = std::vector<Component>;

// Pushes the components of `path` (empty ones skipped, so doubled slashes do no harm) in front
// of what is already there. `end` == npos takes each component's own end in `path`.
void push(Todo& todo, std::string_view path, size_t end, bool fromLink) {
  Todo found;
  size_t at = 0;
  while (at < path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) {
      found.push_back({std::string(path.substr(at, slash - at)),
                       end == std::string::npos ? slash : end, fromLink});
    }
    at = slash + 1;
  }
  todo.insert(todo.end(), found.rbegin(), found.rend());
}

int openPath(int dir, const char* name, int extra = 0) {
  return retryOnEintr([&] { return ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | extra); });
}

// Where a lookup of `path` begins: the root directory or the working directory.
Fd startOf(std::string_view path) {
  return Fd(openPath(AT_FDCWD, !path.empty() && path[0] == '/' ? "/" : ".", O_DIRECTORY));
}

bool trusted(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// `link` (an O_PATH descriptor of a symbolic link in `dir`) is refused unless trusted;
// otherwise its target takes its place in `todo`, from the root for an absolute target and
// from `dir` for a relative one. Tells through `trailing` whether the target ends in "/".
// Returns 0 or an errno value.
int follow(const struct stat& st, int link, Fd& dir, Todo& todo, size_t end, int& links,
           bool* trailing = nullptr) {
  if (!trusted(st)) return EACCES;
  if (--links < 0) return ELOOP;
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= target.size()) return ENAMETOOLONG;
  target.resize(static_cast<size_t>(n));
  if (target.empty()) return ENOENT;
  if (target[0] == '/') {
    dir = startOf(target);
    if (!dir) return errno;
  }
  if (trailing != nullptr) *trailing = target.back() == '/';
  push(todo, target, end, true);
  return 0;
}

// Moves `dir` into the next directory of `todo`, following trusted links; with `create`,
// makes a missing directory of the caller's path with that mode. On failure returns the errno
// value and leaves in `failedAt` the end of the prefix to name.
int enter(Fd& dir, Todo& todo, int& links, const mode_t* create, size_t& failedAt) {
  Component next = std::move(todo.back());
  todo.pop_back();
  failedAt = next.end;
  Fd there(openPath(dir.get(), next.name.c_str()));
  if (!there) {
    const int err = errno;
    if (err != ENOENT || create == nullptr) return err;
    // mkdir(2) creates nothing through a dangling link; neither do we.
    if (next.fromLink) return EEXIST;
    if (::mkdirat(dir.get(), next.name.c_str(), *create) != 0 && errno != EEXIST) return errno;
    // Look again at what is there now, whoever made it; the budget stops a tug of war.
    if (--links < 0) return ELOOP;
    todo.push_back(std::move(next));
    return 0;
  }
  struct stat st {};
  if (::fstat(there.get(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return follow(st, there.get(), dir, todo, next.end, links);
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  dir = std::move(there);
  return 0;
}

// The directory that `path` names, as an O_PATH descriptor; errors name the whole path.
Result<Fd> openDirectory(std::string_view path, std::string_view action, const std::string& whole) {
  Fd dir = startOf(path);
  if (!dir) return sysError(action, whole, errno);
  Todo todo;
  push(todo, path, std::string::npos, false);
  int links = kMaxLinks;
  size_t failedAt = 0;
  while (!todo.empty()) {
    if (const int err = enter(dir, todo, links, nullptr, failedAt); err != 0) {
      return sysError(action, whole, err);
    }
  }
  return dir;
}

// What placing a temporary gives where the file system can neither link nor rename it.
constexpr int kNeitherWay = -1;

// Six letters or digits that nobody guesses, for the temporary file's name.
std::string randomSuffix() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^
                             static_cast<unsigned long long>(::getpid());
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = mix >> 8 | mix << 56;
    }
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return suffix;
}

// Writes the file without a name in `dir`, flushes it and only then gives it `name`, so that
// not even a process killed half way leaves anything behind. nullopt where this cannot be done
// (a file system without O_TMPFILE, no /proc to link it through): the caller goes the named way.
std::optional<Result<void>> createUnnamed(int dir, const std::string& name, const std::string& path,
                                          std::string_view bytes, mode_t mode) {
  // linkat(AT_EMPTY_PATH) would need CAP_DAC_READ_SEARCH; the descriptor's /proc entry does not.
  if (::access("/proc/self/fd", X_OK) != 0) return std::nullopt;
  const Fd file(
      retryOnEintr([&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }));
  if (!file) return std::nullopt;
  if (!writeAll(file.get(), bytes)) return sysError("write", path, errno);
  if (retryOnEintr([&] { return ::fsync(file.get()); }) != 0) return sysError("fsync", path, errno);
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return Result<void>{};
  }
  return sysError("link", path, errno);
}

// Holds off, for as long as it lives, every signal that could end the process except those
// that a fault raises: one that arrives meanwhile is delivered when it is let go. SIGKILL
// cannot be held off.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    ::sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
      ::sigdelset(&all, fault);
    }
    ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// How writeNew went: err 0, or the errno value and the step that failed.
struct Written {
  int err;
  std::string_view action;
};

// Creates `name` in `dir` exclusively, writes `bytes` to it, flushes and closes it. When a
// step after the creation fails, the name is removed again.
Written writeNew(int dir, const std::string& name, std::string_view bytes, mode_t mode) {
  Fd file(retryOnEintr([&] {
    return ::openat(dir, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  }));
  if (!file) return {errno, "open"};
  Written written{0, {}};
  if (!writeAll(file.get(), bytes)) {
    written = {errno, "write"};
  } else if (retryOnEintr([&] { return ::fsync(file.get()); }) != 0) {
    written = {errno, "fsync"};
  } else if (file.close() != 0) {
    written = {errno, "close"};
  }
  if (written.err != 0) (void)::unlinkat(dir, name.c_str(), 0);
  return written;
}

std::mutex gFileSizeSignalMutex;
int gFileSizeSignalUsers = 0;
struct sigaction gFileSizeSignalBefore {};

}  // namespace

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  const std::lock_guard lock(gFileSizeSignalMutex);
  if (gFileSizeSignalUsers++ > 0) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &gFileSizeSignalBefore);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  const std::lock_guard lock(gFileSizeSignalMutex);
  if (--gFileSizeSignalUsers > 0) return;
  // A signal raised while it was also blocked (signals held) is still pending, and would end
  // the process under the old disposition: setting SIG_IGN again discards it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &gFileSizeSignalBefore, nullptr);
}

Result<Fd> openTrusted(const std::string& path, int flags, mode_t mode) {
  if (path.empty()) return sysError("open", path, ENOENT);
  Fd dir = startOf(path);
  if (!dir) return sysError("open", path, errno);
  Todo todo;
  push(todo, path, std::string::npos, false);
  bool trailing = path.back() == '/';
  int links = kMaxLinks;
  size_t failedAt = 0;
  while (true) {
    if (todo.size() > 1 || (trailing && !todo.empty())) {
      if (const int err = enter(dir, todo, links, nullptr, failedAt); err != 0) {
        return sysError("open", path, err);
      }
      continue;
    }
    // The last name, or the directory itself when the path ends in "/".
    const char* name = todo.empty() ? "." : todo.back().name.c_str();
    const int fd = retryOnEintr(
        [&] { return ::openat(dir.get(), name, flags | O_NOFOLLOW | O_CLOEXEC, mode); });
    if (fd >= 0) return Fd(fd);
    // O_NOFOLLOW answers ELOOP for a link in last place: look at its owner, then go on at its
    // target as the kernel would.
    if (errno != ELOOP || todo.empty()) return sysError("open", path, errno);
    const Fd link(openPath(dir.get(), name));
    struct stat st {};
    if (!link || ::fstat(link.get(), &st) != 0) return sysError("open", path, errno);
    if (!S_ISLNK(st.st_mode)) return sysError("open", path, ELOOP);
    const size_t end = todo.back().end;
    todo.pop_back();
    if (const int err = follow(st, link.get(), dir, todo, end, links, &trailing); err != 0) {
      return sysError("open", path, err);
    }
  }
}

Result<void> makeDirectories(const std::string& path, mode_t mode) {
  Fd dir = startOf(path);
  if (!dir) return sysError("mkdir", path, errno);
  Todo todo;
  push(todo, path, std::string::npos, false);
  int links = kMaxLinks;
  size_t failedAt = 0;
  while (!todo.empty()) {
    if (const int err = enter(dir, todo, links, &mode, failedAt); err != 0) {
      return sysError("mkdir", path.substr(0, failedAt), err);
    }
  }
  return {};
}

Result<void> createFileWhole(const std::string& path, std::string_view bytes, mode_t mode) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return sysError("open", path, EISDIR);
  auto dir = openDirectory(slash == std::string::npos ? std::string_view(".")
                                                      : std::string_view(path).substr(0, slash + 1),
                           "open", path);
  if (!dir) return dir.error();
  const int at = dir->get();
  // A file size limit below the file's size is a write that fails, like a full disk.
  const FileSizeSignalIgnored sizeLimitFails;
  if (auto done = createUnnamed(at, name, path, bytes, mode)) return std::move(*done);

  // From here on names exist for a while, and each is removed again unless it is the file
  // made whole; a signal that would end the process waits until that is done.
  const SignalsHeld held;
  // Not under one of the names the settings search looks for, and never one that exists.
  std::string temporary;
  Written written{EEXIST, "open"};
  for (int attempt = 0; attempt < 100 && written.err == EEXIST && written.action == "open";
       ++attempt) {
    temporary = name + ".tmp-" + randomSuffix();
    written = writeNew(at, temporary, bytes, mode);
  }
  if (written.err != 0) return sysError(written.action, path, written.err);

  int err = 0;
  if (::linkat(at, temporary.c_str(), at, name.c_str(), 0) != 0) {
    err = errno;
    // File systems without hard links may still rename without replacing.
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
      if (::renameat2(at, temporary.c_str(), at, name.c_str(), RENAME_NOREPLACE) == 0) {
        err = 0;
      } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        err = errno;
      } else {
        err = kNeitherWay;  // FAT, say
      }
    }
  }
  // After a link the temporary is a second name for the file; after a rename it is gone.
  (void)::unlinkat(at, temporary.c_str(), 0);
  if (err == 0) return {};
  if (err != kNeitherWay) return sysError("link", path, err);
  // Where a name can be neither linked nor renamed into place, the file is written under its
  // own name, created exclusively so that it never replaces anything, and removed again when
  // it cannot be written whole. Only SIGKILL or a crash of the machine can leave it short.
  written = writeNew(at, name, bytes, mode);
  if (written.err != 0) return sysError(written.action, path, written.err);
  return {};
}

}  // namespace base

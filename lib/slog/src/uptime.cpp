#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "base/fd.h"
#include "base/result.h"
#include "slog/logger.h"

namespace slog {

namespace {

// The process start as the kernel recorded it, in clock ticks since boot (the 22nd field of
// /proc/self/stat, counted on the same clock as CLOCK_BOOTTIME); -1 when it cannot be read.
long long startTicks() {
  const base::Fd file(
      base::retryOnEintr([] { return ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC); }));
  if (!file) return -1;
  char buffer[4096];
  size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t n =
        base::retryOnEintr([&] { return ::read(file.get(), buffer + size, sizeof buffer - size); });
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  std::string_view text(buffer, size);
  // The command name in parentheses may itself hold spaces and parentheses; the fields after
  // the last ")" are plain numbers and letters.
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return -1;
  text.remove_prefix(close + 1);
  constexpr int kFieldsAfterName = 20;  // state is field 3, starttime field 22
  for (int field = 0; field < kFieldsAfterName; ++field) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return -1;
    text.remove_prefix(start);
    if (field == kFieldsAfterName - 1) break;
    const size_t end = text.find(' ');
    if (end == std::string_view::npos) return -1;
    text.remove_prefix(end);
  }
  long long ticks = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    ticks = ticks * 10 + (c - '0');
    any = true;
  }
  return any ? ticks : -1;
}

}  // namespace

long long secondsSinceStart() {
  const long long ticks = startTicks();
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  struct timespec now {};
  if (ticks >= 0 && perSecond > 0 && ::clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
    const long long startNs =
        ticks / perSecond * 1000000000LL + ticks % perSecond * 1000000000LL / perSecond;
    const long long nowNs = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    return nowNs > startNs ? (nowNs - startNs) / 1000000000LL : 0;
  }
  // Without /proc the best remaining reference is the first time anyone asked.
  static const auto first = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - first)
      .count();
}

}  // namespace slog

#pragma once
// Writing whole texts to a descriptor without stdio buffering: one write() where the kernel
// takes it whole, retried on EINTR and short writes.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

/// Writes all of `text` to `fd`; false (errno set) when the descriptor refuses it.
inline bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = retryOnEintr([&] { return ::write(fd, text.data(), text.size()); });
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

/// Writes `head`, `tail` and a line feed to standard output in one write. Nothing of ours buffers
/// standard output, so lines stay in the order they were produced, whoever prints next.
inline bool printLine(std::string_view head, std::string_view tail) {
  // A line of the usual length is put together on the stack: start-up prints one, and the
  // heap need not be asked for it.
  char small[1024];
  const size_t size = head.size() + tail.size() + 1;
  std::string large;
  char* line = small;
  if (size > sizeof small) {
    large.resize(size);
    line = large.data();
  }
  // An empty view may have no data at all, which memcpy must not be given.
  if (!head.empty()) std::memcpy(line, head.data(), head.size());
  if (!tail.empty()) std::memcpy(line + head.size(), tail.data(), tail.size());
  line[size - 1] = '\n';
  return writeAll(STDOUT_FILENO, std::string_view(line, size));
}

/// Writes `text` and a line feed to standard output in one write.
inline bool printLine(std::string_view text) { return printLine(text, {}); }

}  // namespace base

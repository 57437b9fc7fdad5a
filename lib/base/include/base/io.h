#pragma once
// Writing whole texts to a descriptor without stdio buffering: one write() where the kernel
// takes it whole, retried on EINTR and short writes.

#include <unistd.h>

#include <cerrno>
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

/// Writes `text` and a line feed to standard output in one write. Nothing of ours buffers
/// standard output, so lines stay in the order they were produced, whoever prints next.
inline bool printLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  return writeAll(STDOUT_FILENO, line);
}

}  // namespace base

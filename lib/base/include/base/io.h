#pragma once
// Writing whole texts to a descriptor without stdio buffering: one write() where the kernel
// takes it whole, retried on EINTR and short writes.

#include <unistd.h>

#include <cerrno>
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

}  // namespace base

#include "file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fd.h"
#include "base/io.h"
#include "settings/value.h"

namespace settings {

// It must be a regular file: a FIFO or a device at a candidate path would block the program or
// feed it without end, so the open does not wait and anything else is an error.
base::Result<std::string> readRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return base::Error{"read " + path + ": not a regular file"};
  base::Fd fd(base::retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (fd.get() < 0) return base::sysError("open", path, errno);
  if (::fstat(fd.get(), &st) != 0) return base::sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return base::Error{"read " + path + ": not a regular file"};
  // Settings say where the program writes (the log's directory and name). A file that belongs
  // neither to the user the program runs as nor to root was put there by someone else (root run
  // with another user's HOME), who must not steer root's writes: read none of it, as OpenSSH
  // ignores a configuration file with the wrong owner. Asked of the open file, not the path.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return base::Error{"read " + path + ": owned by another user"};
  }
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    return base::Error{"read " + path + ": file too large"};
  }
  std::string text;
  text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      // The file grew after the status query; keep going up to the limit.
      if (text.size() > kMaxFileBytes) return base::Error{"read " + path + ": file too large"};
      text.resize(std::min(text.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t n = base::retryOnEintr(
        [&] { return ::read(fd.get(), text.data() + used, text.size() - used); });
    if (n < 0) return base::sysError("read", path, errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return text;
}

}  // namespace settings

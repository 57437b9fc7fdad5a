/*
 * Writes text to a file descriptor, ignoring failed writes, and shares one object each for
 * descriptors 1 and 2.
 */
#include "cli/output.h"

#include "base/io.h"

namespace cli {

void FdOutput::write(std::string_view text) { (void)base::writeAll(fd_, text); }

Output& standardOutput() {
  static constinit FdOutput out{1};
  return out;
}

Output& standardError() {
  static constinit FdOutput err{2};
  return err;
}

}  // namespace cli

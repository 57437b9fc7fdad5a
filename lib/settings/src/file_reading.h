#pragma once
// Reading a settings file whole, bounded by the size limit.

#include <string>

#include "base/result.h"

namespace settings {

/// The content of the regular file at `path`, at most kMaxFileBytes of it; anything that is not
/// a regular file, or grows beyond the limit while it is read, is an error.
base::Result<std::string> readRegularFile(const std::string& path);

}  // namespace settings

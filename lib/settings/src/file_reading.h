#pragma once
// Reading a settings file whole, bounded by the size limit.

#include <string>

#include "base/result.h"

namespace settings {

/// The content of the regular file at `path`, at most kMaxFileBytes of it; anything that is not
/// a regular file, or grows beyond the limit while it is read, is an error. `listedRegular`
/// says that the directory's listing has just shown a regular file, and no link, at the path:
/// then it is opened without a status query first, and checked once open all the same.
base::Result<std::string> readRegularFile(const std::string& path, bool listedRegular = false);

}  // namespace settings

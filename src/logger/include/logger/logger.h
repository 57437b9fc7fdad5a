#pragma once
// The file logger: one Log request becomes at most one line in <home>/.mirth-lantern/logs/log.

#include <map>
#include <string>

namespace logger {

/// A log request. Type is "info" or "warn"; any other value makes no entry.
struct Log {
  std::string Type;
  std::map<std::string, std::string> Fields;
  std::string LogDetail;
};

/// Appends the entry for `l` to the log file. Reports problems on the standard streams, never to
/// the caller; ends the process with status 1 when HOME is unset or empty.
void Lgr(const Log& l);

}  // namespace logger

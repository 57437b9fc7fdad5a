#include "logger/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/fd.h"
#include "base/file.h"
#include "base/io.h"
#include "base/result.h"
#include "cmd/settings_table.h"
#include "settings/store.h"
#include "slog/logger.h"

namespace logger {

namespace {

// Only the exact word "debug" lowers the threshold; anything else keeps the logger at info.
void setLogLeve(const std::string& l, slog::Logger& lg) {
  lg.setLevel(l == "debug" ? slog::Level::Debug : slog::Level::Info);
}

void logToFile(const Log& l, const std::string& logPath, slog::Logger& log) {
  // Another user's link on the way is refused like a file we may not open. A FIFO with no
  // reader would hold the open for good, so it is opened without waiting (and fails with "no
  // such device or address"); a reader's FIFO stays non-blocking, so that a reader that stops
  // reading cannot hold the write for good either.
  const auto file = base::openTrusted(logPath, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0666);
  if (!file) {
    base::printLine(file.error().message);
    log.log(slog::Level::Info, "Failed to log to file, using default stderr");
    return;
  }
  log.setOutput(file->get(), logPath);
  if (l.Type == "info") {
    log.log(slog::Level::Info, l.LogDetail, l.Fields);
  } else if (l.Type == "warn") {
    log.log(slog::Level::Warning, l.LogDetail, l.Fields);
  } else {
    base::printLine("\xc2\xaf\\_(\xe3\x83\x84)_/\xc2\xaf");
  }
  // The descriptor closes on return; point the logger back at a descriptor that stays open.
  log.setOutput(STDERR_FILENO, "/dev/stderr");
}

}  // namespace

void Lgr(const Log& l) {
  slog::Logger log;

  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    log.fatal("$HOME is not defined");
    return;
  }

  const settings::Store& store = settings::shared();
  setLogLeve(store.getString(cmd::settingKey(cmd::Setting::LogLevel)), log);
  const std::string logPath = std::string(home) + "/" +
                              store.getString(cmd::settingKey(cmd::Setting::LogsDirectory)) + "/" +
                              store.getString(cmd::settingKey(cmd::Setting::Logfile));

  // Create a missing log file up front. Exclusively and without truncation: another process
  // may have created the file and written its line since we looked, and that line must stay.
  struct stat status {};
  if (::stat(logPath.c_str(), &status) != 0 && errno == ENOENT) {
    (void)base::openTrusted(logPath, O_RDWR | O_CREAT | O_EXCL, 0666);
  }

  logToFile(l, logPath, log);
}

}  // namespace logger

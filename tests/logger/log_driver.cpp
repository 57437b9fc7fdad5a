// Sends Log requests to Lgr from the command line, so tests can watch the streams, the exit
// status and the log file of a real process:
//   log_driver [--defaults] [--count N] [--start-at SECONDS] [--no-fallocate]
//              TYPE DETAIL [KEY=VALUE...]
// --defaults registers the settings defaults and turns on environment lookup as the start-up
// bootstrap does; without it the store is left empty. --count repeats the request N times.
// --start-at waits for that wall-clock time (seconds since the epoch), so that many drivers
// started one after another make their first request at the same moment. --no-fallocate makes
// the logger meet a file system that cannot reserve room, as on a mount without fallocate.

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/settings_table.h"
#include "logger/logger.h"
#include "settings/store.h"
#include "slog/logger.h"

int main(int argc, char** argv) {
  int arg = 1;
  bool defaults = false;
  long count = 1;
  for (; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--defaults") == 0) {
      defaults = true;
    } else if (std::strcmp(argv[arg], "--count") == 0 && arg + 1 < argc) {
      count = std::strtol(argv[++arg], nullptr, 10);
    } else if (std::strcmp(argv[arg], "--start-at") == 0 && arg + 1 < argc) {
      const double at = std::strtod(argv[++arg], nullptr);
      struct timespec when {};
      when.tv_sec = static_cast<time_t>(at);
      when.tv_nsec = static_cast<long>((at - static_cast<double>(when.tv_sec)) * 1e9);
      while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &when, nullptr) == EINTR) {
      }
    } else if (std::strcmp(argv[arg], "--no-fallocate") == 0) {
      slog::setReserveFunction([](int, int, off_t, off_t) {
        errno = EOPNOTSUPP;
        return -1;
      });
    } else {
      break;
    }
  }
  if (argc - arg < 2) return 64;

  if (defaults) {
    settings::Store& store = settings::shared();
    cmd::registerSettings(store);
    store.enableEnvironment();
  }

  logger::Log request;
  request.Type = argv[arg];
  request.LogDetail = argv[arg + 1];
  for (int i = arg + 2; i < argc; ++i) {
    char* eq = std::strchr(argv[i], '=');
    if (eq == nullptr) return 64;
    request.Fields[std::string(argv[i], eq)] = eq + 1;
  }
  for (long i = 0; i < count; ++i) logger::Lgr(request);
  return 0;
}

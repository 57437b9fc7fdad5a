#pragma once
// What `add` collects from the database definition form once it has closed.

#include <functional>

#include "logger/logger.h"

namespace ui {
class Form;
}

namespace cmd {

/// Where the collection reports: the descriptor its lines go to, and the logger its warnings go
/// to. The program's are standard output and the file logger.
struct FormReport {
  int out;
  std::function<void(const logger::Log&)> log;
};

/// The program's report: standard output and logger::Lgr.
FormReport standardReport();

/// Reads the host name, database name and user name back from the closed `form`: each empty one
/// is reported (a warning to the log, then a line to the output), then the host name is written
/// on a line of its own. The password, item kPassword, is never read.
void configWriter(const ui::Form& form, const FormReport& report = standardReport());

}  // namespace cmd

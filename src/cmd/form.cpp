// The work of `add`: the database definition form on the controlling terminal, then the
// collection of what the user left in it.

#include "ui/form.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"
#include "cmd/cmd.h"
#include "cmd/config_writer.h"
#include "cmd/db_form.h"

namespace cmd {

namespace {

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The form could not take over the terminal: nothing has been drawn and nothing may be
// collected or logged. Says why and where on standard error and ends the process at once.
// Where the process stopped, as __FILE__ and __LINE__ give it (clang 14 has no
// std::source_location).
struct Place {
  const char* file;
  int line;
};

[[noreturn]] void panic(const base::Error& error, Place where) {
  std::string text = "panic: " + error.message + "\n\n";
  text += "stopped in cmd::loadForm (";
  text += baseName(where.file);
  text += ':' + std::to_string(where.line) + ")\n";
  text += "  called by the run function of add\n";
  text += "  called by cmd::Execute\n";
  text += "  called by main\n";
  base::writeAll(STDERR_FILENO, text);
  _exit(2);
}

}  // namespace

void loadForm() {
  // The password lives in this process's memory only: a crash, or SIGQUIT from outside, must
  // not write it into a core file.
  ::prctl(PR_SET_DUMPABLE, 0);
  DbFormApp db;
  if (auto run = db.app.run(); !run) panic(run.error(), Place{__FILE__, __LINE__});
  configWriter(db.form);
}

}  // namespace cmd

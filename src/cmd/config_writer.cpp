#include "cmd/config_writer.h"

#include <unistd.h>

#include <string>

#include "base/io.h"
#include "cmd/db_form.h"
#include "ui/form.h"

namespace cmd {

FormReport standardReport() { return {STDOUT_FILENO, logger::Lgr}; }

void configWriter(const ui::Form& form, const FormReport& report) {
  std::string hostname;
  for (size_t position : {kHostname, kDatabaseName, kUsername}) {
    std::string text = form.item(position).text();
    if (position == kHostname) hostname = text;
    if (text.empty()) {
      report.log(logger::Log{"warn", {{"toolkit", "form"}}, "zero length input value not allowed"});
      base::writeAll(report.out, "blank value provided. unable to save config, please retry.\n");
    }
  }
  base::writeAll(report.out, hostname + "\n");
}

}  // namespace cmd

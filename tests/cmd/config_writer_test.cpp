// What add reports once the form has closed, on the program's own form driven by a scripted
// terminal: which values are reported blank, what is printed, and that the password is never
// read back.

#include "cmd/config_writer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/fd.h"
#include "base/io.h"
#include "cmd/db_form.h"
#include "fake_backend.h"
#include "keys.h"

namespace {

using keys::ch;
using keys::ctrl;
using keys::key;
using term::Key;

constexpr std::string_view kBlank = "blank value provided. unable to save config, please retry.\n";
constexpr std::string_view kWarning = "<warn toolkit=form: zero length input value not allowed>\n";

struct Typed {
  std::string hostname, databaseName, username, password;
};

// Types each value into its field, moving on with Tab, then leaves the form with the events of
// `leave`; gives back everything the collection wrote, its log requests shown in line where they
// were made.
std::string collect(const Typed& typed, const std::vector<term::Event>& leave = {ctrl('c')}) {
  std::vector<term::Event> script;
  for (const std::string* value :
       {&typed.hostname, &typed.databaseName, &typed.username, &typed.password}) {
    for (char c : *value) script.push_back(ch(static_cast<unsigned char>(c)));
    script.push_back(key(Key::Tab));
  }
  script.insert(script.end(), leave.begin(), leave.end());
  testing_backend::FakeBackend backend({script}, false);
  cmd::DbFormApp db;
  db.app.run(backend);

  const base::Fd out(memfd_create("report", 0));
  cmd::configWriter(db.form, {out.get(), [&](const logger::Log& l) {
                                std::string line = "<" + l.Type;
                                for (const auto& [k, v] : l.Fields) line += " " + k + "=" + v;
                                base::writeAll(out.get(), line + ": " + l.LogDetail + ">\n");
                              }});
  std::string text(static_cast<size_t>(lseek(out.get(), 0, SEEK_CUR)), '\0');
  EXPECT_EQ(pread(out.get(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  return text;
}

std::string repeat(int n, std::string_view s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ConfigWriter, ReportsEachBlankValueAfterItsWarningThenPrintsTheHostName) {
  const std::string each = std::string(kWarning) + std::string(kBlank);
  const struct {
    Typed typed;
    std::string expected;
  } cases[] = {
      {{"db.example", "orders", "ada", "s3cret"}, "db.example\n"},
      {{"", "orders", "ada", "s3cret"}, each + "\n"},
      {{"db.example", "", "", "s3cret"}, repeat(2, each) + "db.example\n"},
      {{"", "", "", ""}, repeat(3, each) + "\n"},
      {{"", "", "ada", ""}, repeat(2, each) + "\n"},
      // Blanks are a value; an empty password is no concern of the collection.
      {{"  ", "orders", "ada", ""}, "  \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect(c.typed), c.expected) << "hostname '" << c.typed.hostname << "'";
  }
}

TEST(ConfigWriter, SaveQuitAndCtrlCCollectAlike) {
  const Typed typed{"db.example", "", "ada", "pw"};
  const std::string expected = std::string(kWarning) + std::string(kBlank) + "db.example\n";
  EXPECT_EQ(collect(typed, {ctrl('c')}), expected);
  // After the password the focus is on Save; one Tab more reaches Quit.
  EXPECT_EQ(collect(typed, {key(Key::Enter)}), expected);
  EXPECT_EQ(collect(typed, {key(Key::Tab), key(Key::Enter)}), expected);
}

TEST(ConfigWriter, NeverReadsThePassword) {
  const std::string report = collect({"h", "d", "u", "hunter2-password"});
  EXPECT_EQ(report.find("hunter2"), std::string::npos) << report;
  EXPECT_EQ(report, "h\n");
}

}  // namespace

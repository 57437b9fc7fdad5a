#pragma once
// The database definition form: its four items, two buttons, frame, title and colours, and the
// application that shows it, built in one place for the program, its tests, the form benchmark
// and the fuzz target.

#include <functional>

#include "ui/application.h"
#include "ui/form.h"

namespace cmd {

/// Positions of the items in the form; the result collection reads them by position.
enum DbItem : size_t { kHostname = 0, kDatabaseName = 1, kUsername = 2, kPassword = 3 };

/// Fills an empty `form` with the database definition form: the text fields "hostname",
/// "databaseName" and "username", the masked field "password", the buttons "Save" and "Quit"
/// (calling `save` and `quit`), and its frame: border, title "define database" on the left,
/// gray background, yellow title.
void buildDbForm(ui::Form& form, std::function<void()> save, std::function<void()> quit);

/// The form on its application, wired as the program runs it: Save and Quit both stop the
/// application, the form is its root, and mouse input is on. The program runs it on the
/// terminal (app.run()); tests, the benchmark and the fuzz target on a backend of their own.
struct DbFormApp {
  DbFormApp();
  DbFormApp(const DbFormApp&) = delete;
  DbFormApp& operator=(const DbFormApp&) = delete;

  ui::Application app;
  ui::Form form;
};

}  // namespace cmd

/*
 * Lays out the database form and ties it to its application; Save and Quit share one callback that
 * only stops the run.
 */
#include "cmd/db_form.h"

namespace cmd {
namespace {

constexpr int kFieldWidth = 63;
constexpr term::Color kGray = 8;
constexpr term::Color kYellow = 11;

}  // namespace

void buildDbForm(ui::Form& form, std::function<void()> save, std::function<void()> quit) {
  // The order of these calls sets each item's position and must match DbItem, hostname 0 to
  // password 3.
  form.addInputField("hostname", "", kFieldWidth);
  form.addInputField("databaseName", "", kFieldWidth);
  form.addInputField("username", "", kFieldWidth);
  form.addPasswordField("password", "", kFieldWidth, U'*');
  form.addButton("Save", std::move(save));
  form.addButton("Quit", std::move(quit));
  form.frame()
      .setBorder(true)
      .setTitle("define database")
      .setTitleAlign(ui::kAlignLeft)
      .setBackgroundColor(kGray)
      .setTitleColor(kYellow);
}

DbFormApp::DbFormApp() {
  // Holds a reference to this object's app, so a copy's buttons would stop the original.
  auto stop = [&application = app] { application.stop(); };
  buildDbForm(form, stop, stop);
  app.setRoot(form);
  app.enableMouse(true);
}

}  // namespace cmd

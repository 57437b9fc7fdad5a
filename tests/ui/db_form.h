#pragma once
// The program's database definition form, built the way the program builds it, for tests.

#include <memory>

#include "ui/form.h"

namespace testing_form {

struct DbForm {
  ui::Form form;
  int saves = 0;
  int quits = 0;

  DbForm() {
    form.addInputField("hostname", "", 63);
    form.addInputField("databaseName", "", 63);
    form.addInputField("username", "", 63);
    form.addPasswordField("password", "", 63, U'*');
    form.addButton("Save", [this] { ++saves; });
    form.addButton("Quit", [this] { ++quits; });
    form.frame()
        .setBorder(true)
        .setTitle("define database")
        .setTitleAlign(ui::kAlignLeft)
        .setBackgroundColor(8)
        .setTitleColor(11);
  }

  ui::CellBuffer draw(int width, int height) {
    ui::CellBuffer buffer(width, height);
    form.draw(buffer, buffer.bounds());
    return buffer;
  }
};

}  // namespace testing_form

#pragma once
// The program's database definition form, built by the program's own function, with buttons
// that count their presses.

#include "cmd/db_form.h"
#include "ui/form.h"

namespace testing_form {

struct DbForm {
  ui::Form form;
  int saves = 0;
  int quits = 0;

  DbForm() {
    cmd::buildDbForm(
        form, [this] { ++saves; }, [this] { ++quits; });
  }

  ui::CellBuffer draw(int width, int height) {
    ui::CellBuffer buffer(width, height);
    form.setArea(buffer.bounds());  // as the application tells it before drawing
    form.draw(buffer, buffer.bounds());
    return buffer;
  }
};

}  // namespace testing_form

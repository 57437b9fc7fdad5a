#include "ui/form.h"

#include <gtest/gtest.h>

#include <string>

#include "db_form.h"
#include "keys.h"

namespace {

using keys::ch;
using keys::key;
using term::Key;
using term::Style;
using testing_form::DbForm;

constexpr Style kBorder{15, term::kDefaultColor, 0};
constexpr Style kTitle{11, term::kDefaultColor, 0};
constexpr Style kGray{term::kDefaultColor, 8, 0};
constexpr Style kLabel{11, 8, 0};
constexpr Style kField{15, 12, 0};
constexpr Style kButton{15, 12, 0};
constexpr Style kFocusedButton{12, 15, 0};

// The style of cells [from, to] of row y, when they all share one; a note otherwise.
std::string styleRun(const ui::CellBuffer& b, int y, int from, int to, const Style& want) {
  for (int x = from; x <= to; ++x) {
    if (!(b.at(x, y).style == want)) return "cell " + std::to_string(x) + " differs";
  }
  return "ok";
}

std::string cells(const ui::CellBuffer& b, int y, int from, int count) {
  std::string out;
  for (int x = from; x < from + count; ++x) {
    if (b.at(x, y).width != 0) out += b.at(x, y).text;
  }
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FormLayout, FullSizeAt80x24) {
  DbForm f;
  ui::CellBuffer b = f.draw(80, 24);
  EXPECT_EQ(b.rowText(0), "╔define database" + repeat("═", 63) + "╗");
  EXPECT_EQ(styleRun(b, 0, 1, 15, kTitle), "ok");
  EXPECT_EQ(styleRun(b, 0, 16, 79, kBorder), "ok");
  EXPECT_EQ(b.rowText(1), "║" + std::string(78, ' ') + "║");
  EXPECT_EQ(styleRun(b, 1, 1, 78, kGray), "ok");
  const char* labels[] = {"hostname", "databaseName", "username", "password"};
  for (int i = 0; i < 4; ++i) {
    int y = 2 + 2 * i;
    SCOPED_TRACE(y);
    std::string label = labels[i];
    EXPECT_EQ(cells(b, y, 2, 13), label + std::string(13 - label.size(), ' '));
    EXPECT_EQ(styleRun(b, y, 2, 14, kLabel), "ok");
    EXPECT_EQ(styleRun(b, y, 15, 77, kField), "ok");  // 63 cells
    EXPECT_EQ(styleRun(b, y, 78, 78, kGray), "ok");
    EXPECT_EQ(b.at(79, y).text, "║");
    EXPECT_EQ(styleRun(b, y + 1, 1, 78, kGray), "ok");
  }
  EXPECT_EQ(cells(b, 10, 0, 20), "║   Save     Quit   ");
  EXPECT_EQ(styleRun(b, 10, 2, 9, kButton), "ok");
  EXPECT_EQ(styleRun(b, 10, 10, 10, kGray), "ok");
  EXPECT_EQ(styleRun(b, 10, 11, 18, kButton), "ok");
  EXPECT_EQ(styleRun(b, 10, 19, 78, kGray), "ok");
  EXPECT_EQ(b.rowText(23), "╚" + repeat("═", 78) + "╝");
  ASSERT_TRUE(b.cursor());
  EXPECT_EQ(*b.cursor(), (ui::Point{15, 2}));
}

TEST(FormLayout, SixtyColumnsMakeFieldsFortyThreeWide) {
  DbForm f;
  ui::CellBuffer b = f.draw(60, 24);
  EXPECT_EQ(styleRun(b, 2, 15, 57, kField), "ok");
  EXPECT_EQ(styleRun(b, 2, 58, 58, kGray), "ok");
  EXPECT_EQ(b.at(59, 2).text, "║");
}

TEST(FormLayout, SixteenColumnsCutTheTitle) {
  DbForm f;
  ui::CellBuffer b = f.draw(16, 24);
  EXPECT_EQ(b.rowText(0), "╔define databa…╗");
  EXPECT_EQ(styleRun(b, 0, 1, 14, kTitle), "ok");
  EXPECT_EQ(cells(b, 4, 0, 16), "║ databaseName ║");   // no room for a field
  EXPECT_EQ(cells(b, 10, 0, 16), "║   Save     Q ║");  // Quit cut at the inner edge
  EXPECT_EQ(styleRun(b, 10, 11, 13, kButton), "ok");
  EXPECT_FALSE(b.cursor());
}

TEST(FormLayout, TitleThatFitsIsWhole) {
  DbForm f;
  ui::CellBuffer b = f.draw(17, 3);
  EXPECT_EQ(b.rowText(0), "╔define database╗");
  f.form.frame().setTitleAlign(ui::kAlignCenter).setTitle("ab");
  b = f.draw(8, 3);
  EXPECT_EQ(b.rowText(0), "╔══ab══╗");
  f.form.frame().setTitleAlign(ui::kAlignRight);
  b = f.draw(8, 3);
  EXPECT_EQ(b.rowText(0), "╔════ab╗");
}

TEST(FormLayout, ShortTerminalMovesRowsUpToTheFocus) {
  DbForm f;
  ui::CellBuffer b = f.draw(80, 10);  // inner rows 2..7
  EXPECT_EQ(cells(b, 2, 2, 8), "hostname");
  EXPECT_EQ(cells(b, 6, 2, 8), "username");
  EXPECT_EQ(b.rowText(8), "║" + std::string(78, ' ') + "║");  // margin row stays empty
  f.form.setFocus(4);                                         // Save, on row 10 at full height
  b = f.draw(80, 10);
  EXPECT_EQ(cells(b, 7, 2, 8), "  Save  ");  // on the last inner row
  EXPECT_EQ(cells(b, 5, 2, 8), "password");
  EXPECT_EQ(cells(b, 3, 2, 8), "username");
  EXPECT_EQ(cells(b, 2, 2, 8), "        ");  // rows moved above row 2 are not shown
  EXPECT_EQ(cells(b, 1, 2, 8), "        ");
  EXPECT_EQ(b.rowText(0).substr(0, 6), "╔def");
  EXPECT_FALSE(b.cursor());
  f.form.setFocus(2);  // username, row 6, fits: nothing moves
  b = f.draw(80, 10);
  EXPECT_EQ(cells(b, 2, 2, 8), "hostname");
  EXPECT_EQ(*b.cursor(), (ui::Point{15, 6}));
}

TEST(FormLayout, TinyTerminalsDoNotBreak) {
  DbForm f;
  for (int w = 0; w < 6; ++w) {
    for (int h = 0; h < 6; ++h) f.draw(w, h);
  }
}

TEST(FormLayout, PasswordShowsMarksAndLongTextScrolls) {
  DbForm f;
  f.form.item(3).setText("se\u0301cret");
  f.form.item(0).setText(std::string(70, 'a') + "XYZ");
  ui::CellBuffer b = f.draw(80, 24);
  EXPECT_EQ(cells(b, 8, 15, 8),
            "*******"
            " ");
  // The end of the host name is in view, with the insertion point on the field's last cell.
  EXPECT_EQ(cells(b, 2, 15, 63), std::string(59, 'a') + "XYZ ");
  EXPECT_EQ(*b.cursor(), (ui::Point{77, 2}));
  EXPECT_EQ(f.form.item(0).text().size(), 73u);  // the text stays whole
}

TEST(FormKeys, FocusOrderWrapsBothWays) {
  DbForm f;
  std::vector<size_t> order;
  for (int i = 0; i < 6; ++i) {
    order.push_back(f.form.focus());
    f.form.handleKey(key(Key::Tab));
  }
  order.push_back(f.form.focus());
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 0}));
  f.form.handleKey(key(Key::Backtab));
  EXPECT_EQ(f.form.focus(), 5u);
  f.form.handleKey(key(Key::Backtab));
  EXPECT_EQ(f.form.focus(), 4u);
}

TEST(FormKeys, EnterWalksToSaveAndPressesIt) {
  DbForm f;
  for (char c : std::string("db.local")) f.form.handleKey(ch(static_cast<char32_t>(c)));
  for (int i = 0; i < 4; ++i) f.form.handleKey(key(Key::Enter));
  EXPECT_EQ(f.form.focus(), 4u);
  EXPECT_EQ(f.saves, 0);
  f.form.handleKey(key(Key::Enter));
  EXPECT_EQ(f.saves, 1);
  EXPECT_EQ(f.form.item(0).text(), "db.local");
  f.form.setFocus(5);
  f.form.handleKey(key(Key::Enter));
  EXPECT_EQ(f.quits, 1);
}

TEST(FormKeys, EscapeUpDownAndButtons) {
  DbForm f;
  f.form.handleKey(ch('h'));
  f.form.setFocus(2);
  f.form.handleKey(ch('u'));
  f.form.handleKey(key(Key::Up));
  f.form.handleKey(key(Key::Down));
  EXPECT_EQ(f.form.focus(), 2u);
  f.form.handleKey(key(Key::Escape));
  EXPECT_EQ(f.form.focus(), 0u);
  f.form.setFocus(5);
  f.form.handleKey(key(Key::Escape));
  EXPECT_EQ(f.form.focus(), 0u);
  // Text keys on a button change nothing.
  f.form.setFocus(4);
  f.form.handleKey(ch('x'));
  f.form.handleKey(key(Key::Backspace));
  EXPECT_EQ(f.form.item(0).text(), "h");
  EXPECT_EQ(f.form.item(2).text(), "u");
  EXPECT_EQ(f.saves + f.quits, 0);
  ui::CellBuffer b = f.draw(80, 24);
  EXPECT_EQ(styleRun(b, 10, 2, 9, kFocusedButton), "ok");
  EXPECT_EQ(styleRun(b, 10, 11, 18, kButton), "ok");
  EXPECT_FALSE(b.cursor());
}

TEST(FormMouse, ClicksFocusPlaceAndPress) {
  DbForm f;
  f.form.item(1).setText("abcdef");
  f.draw(80, 24);
  // On the label: focus only, the insertion point stays at the end.
  f.form.handleMouse(ui::MouseAction::Click, 3, 4);
  EXPECT_EQ(f.form.focus(), 1u);
  EXPECT_EQ(f.form.item(1).editor().cursor(), 6u);
  // In the field: on the clicked character.
  f.form.handleMouse(ui::MouseAction::Click, 17, 4);
  EXPECT_EQ(f.form.item(1).editor().cursor(), 2u);
  // Past the text: at the end.
  f.form.handleMouse(ui::MouseAction::Click, 15, 4);
  f.form.handleMouse(ui::MouseAction::Click, 60, 4);
  EXPECT_EQ(f.form.item(1).editor().cursor(), 6u);
  // Elsewhere (a blank row, the border, the margin column): the focus stays.
  f.form.handleMouse(ui::MouseAction::Click, 78, 6);
  f.form.handleMouse(ui::MouseAction::Click, 20, 3);
  f.form.handleMouse(ui::MouseAction::Click, 0, 6);
  f.form.handleMouse(ui::MouseAction::Click, 1, 6);
  f.form.handleMouse(ui::MouseAction::Click, 79, 6);
  f.form.handleMouse(ui::MouseAction::Click, 20, 10);  // right of the buttons
  EXPECT_EQ(f.form.focus(), 1u);
  // A double click does nothing; a click on a button focuses and presses it.
  f.form.handleMouse(ui::MouseAction::DoubleClick, 12, 10);
  EXPECT_EQ(f.quits, 0);
  f.form.handleMouse(ui::MouseAction::Click, 12, 10);
  EXPECT_EQ(f.form.focus(), 5u);
  EXPECT_EQ(f.quits, 1);
  f.form.handleMouse(ui::MouseAction::Click, 2, 10);
  EXPECT_EQ(f.saves, 1);
}

TEST(FormMouse, ClickRightOfANarrowFieldGoesToTheEnd) {
  // A field narrower than the room: cells right of it, inside the margin, count as past the
  // text.
  ui::Form narrow;
  narrow.addInputField("a", "abcdef", 10);
  narrow.frame().setBorder(true);
  ui::CellBuffer b(40, 10);
  narrow.draw(b, b.bounds());
  narrow.item(0).editor().moveHome();
  narrow.handleMouse(ui::MouseAction::Click, 30, 2);  // field is columns 4..13
  EXPECT_EQ(narrow.item(0).editor().cursor(), 6u);
  narrow.handleMouse(ui::MouseAction::Click, 5, 2);
  EXPECT_EQ(narrow.item(0).editor().cursor(), 1u);
}

}  // namespace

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
  f.form.setFocus(f.form.button(0));                          // Save, on row 10 at full height
  b = f.draw(80, 10);
  EXPECT_EQ(cells(b, 7, 2, 8), "  Save  ");  // on the last inner row
  EXPECT_EQ(cells(b, 5, 2, 8), "password");
  EXPECT_EQ(cells(b, 3, 2, 8), "username");
  EXPECT_EQ(cells(b, 2, 2, 8), "        ");  // rows moved above row 2 are not shown
  EXPECT_EQ(cells(b, 1, 2, 8), "        ");
  EXPECT_EQ(b.rowText(0).substr(0, 6), "╔def");
  EXPECT_FALSE(b.cursor());
  f.form.setFocus(f.form.item(2));  // username, row 6, fits: nothing moves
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
  f.form.setFocus(f.form.button(1));
  f.form.handleKey(key(Key::Enter));
  EXPECT_EQ(f.quits, 1);
}

TEST(FormKeys, EscapeUpDownAndButtons) {
  DbForm f;
  f.form.handleKey(ch('h'));
  f.form.setFocus(f.form.item(2));
  f.form.handleKey(ch('u'));
  f.form.handleKey(key(Key::Up));
  f.form.handleKey(key(Key::Down));
  EXPECT_EQ(f.form.focus(), 2u);
  f.form.handleKey(key(Key::Escape));
  EXPECT_EQ(f.form.focus(), 0u);
  f.form.setFocus(f.form.button(1));
  f.form.handleKey(key(Key::Escape));
  EXPECT_EQ(f.form.focus(), 0u);
  // Text keys on a button change nothing.
  f.form.setFocus(f.form.button(0));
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

TEST(FormMouse, ClicksNeedOnlyTheAreaNoDraw) {
  DbForm f;
  f.form.setArea(ui::Rect{0, 0, 80, 24});
  f.form.handleMouse(ui::MouseAction::Click, 20, 6);
  EXPECT_EQ(f.form.focus(), 2u);
  f.form.handleMouse(ui::MouseAction::Click, 12, 10);
  EXPECT_EQ(f.quits, 1);
}

TEST(FormMouse, ClickRightOfANarrowFieldGoesToTheEnd) {
  // A field narrower than the room: cells right of it, inside the margin, count as past the
  // text.
  ui::Form narrow;
  narrow.addInputField("a", "abcdef", 10);
  narrow.frame().setBorder(true);
  ui::CellBuffer b(40, 10);
  narrow.setArea(b.bounds());
  narrow.draw(b, b.bounds());
  narrow.item(0).editor().moveHome();
  narrow.handleMouse(ui::MouseAction::Click, 30, 2);  // field is columns 4..13
  EXPECT_EQ(narrow.item(0).editor().cursor(), 6u);
  narrow.handleMouse(ui::MouseAction::Click, 5, 2);
  EXPECT_EQ(narrow.item(0).editor().cursor(), 1u);
}

}  // namespace

namespace {

using keys::ch;
using keys::key;
using term::Key;
using testing_form::DbForm;

TEST(FormFocus, ElementsAreAskedForByWhatTheyAre) {
  DbForm f;
  EXPECT_EQ(f.form.focusedField(), &f.form.item(0));
  EXPECT_EQ(f.form.focusedButton(), nullptr);
  f.form.setFocus(f.form.button(0));
  EXPECT_EQ(f.form.focus(), 4u);
  EXPECT_EQ(f.form.focusedButton(), &f.form.button(0));
  EXPECT_EQ(f.form.focusedField(), nullptr);
  f.form.handleKey(key(Key::Enter));
  EXPECT_EQ(f.saves, 1);
  f.form.setFocus(f.form.item(3));
  EXPECT_EQ(f.form.focus(), 3u);
  f.form.setFocus(99);  // past the end: unchanged
  EXPECT_EQ(f.form.focusedField(), &f.form.item(3));
}

TEST(FormFocus, FieldsAddedAfterButtonsStillComeFirst) {
  ui::Form form;
  int pressed = 0;
  form.addButton("OK", [&] { ++pressed; });
  form.addInputField("a", "", 10);
  form.setFocus(1);
  EXPECT_EQ(form.focusedButton(), &form.button(0));
  form.handleKey(key(Key::Tab));
  EXPECT_EQ(form.focusedField(), &form.item(0));
}

// Places follow from the area and the focus alone; drawing and clicks read the same ones.
TEST(FormLayout, PlacesFromTheAreaAlone) {
  DbForm f;
  ui::Form::Layout l = f.form.layout(ui::Rect{0, 0, 80, 24});
  EXPECT_EQ(l.content, (ui::Rect{2, 2, 76, 20}));
  EXPECT_EQ(l.labelWidth, 13);
  ASSERT_EQ(l.places.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.places[i].y, 2 + 2 * i);
    EXPECT_EQ(l.places[i].fieldX, 15);
    EXPECT_EQ(l.places[i].fieldWidth, 63);
  }
  EXPECT_EQ(l.places[4].visible, (ui::Rect{2, 10, 8, 1}));
  EXPECT_EQ(l.places[5].visible, (ui::Rect{11, 10, 8, 1}));
  // Too short: the rows move up with the focus, and a click lands where Save now is.
  f.form.setFocus(f.form.button(0));
  l = f.form.layout(ui::Rect{0, 0, 80, 10});
  EXPECT_FALSE(l.places[0].shown);
  EXPECT_EQ(l.places[3].y, 5);
  EXPECT_EQ(l.places[4].visible, (ui::Rect{2, 7, 8, 1}));
  f.draw(80, 10);
  f.form.handleMouse(ui::MouseAction::Click, 12, 7);
  EXPECT_EQ(f.quits, 1);
}

TEST(FormMouse, AClickReadsTheFieldAsItIsNow) {
  // The text changed since the last draw: the click still lands on the character shown at
  // that column once the field is laid out again.
  DbForm f;
  f.draw(80, 24);
  f.form.item(0).setText(std::string(100, 'a') + "XYZ");
  f.form.handleMouse(ui::MouseAction::Click, 15 + 59, 2);  // the view ends in "XYZ "
  EXPECT_EQ(f.form.item(0).editor().cursor(), 100u);
}

struct PasteCase {
  const char* name;
  const char* pasted;
  const char* want;
};

TEST(FormPaste, GoesIntoTheFocusedFieldAsText) {
  const PasteCase cases[] = {
      {"plain", "db.example.org", "db.example.org"},
      {"line breaks are left out", "host\nname\r\n", "hostname"},
      {"a tab is a blank", "a\tb", "a b"},
      {"escape, DEL and C1 controls are left out",
       "a\x1b[201~b\x7f\xc2\x85"
       "c",
       "a[201~bc"},
      {"invalid UTF-8 is U+FFFD",
       "a\xff"
       "b\xe2\x82",
       "a\uFFFDb\uFFFD"},
      {"a mark joins the character before", "\u0301!", "xe\u0301!"},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    DbForm f;
    if (std::string(c.name).find("mark") != std::string::npos) {
      f.form.handleKey(ch('x'));
      f.form.handleKey(ch('e'));
    }
    EXPECT_TRUE(f.form.handlePaste(c.pasted));
    EXPECT_EQ(f.form.item(0).text(), c.want);
    EXPECT_EQ(f.form.focus(), 0u);
    EXPECT_EQ(f.form.item(0).editor().cursor(), f.form.item(0).editor().size());
    EXPECT_EQ(f.saves + f.quits, 0);
  }
}

TEST(FormPaste, InTheMiddleAndOntoButtons) {
  DbForm f;
  f.form.setFocus(f.form.item(3));
  f.form.handlePaste("secret");
  for (int i = 0; i < 3; ++i) f.form.handleKey(key(Key::Left));
  f.form.handlePaste("\r\n\t-");
  EXPECT_EQ(f.form.item(3).text(), "sec -ret");
  EXPECT_EQ(f.form.item(3).editor().cursor(), 5u);
  for (size_t button : {4u, 5u}) {
    f.form.setFocus(button);
    EXPECT_FALSE(f.form.handlePaste("x\r\r\n"));
  }
  EXPECT_EQ(f.saves + f.quits, 0);
  EXPECT_EQ(f.form.item(3).text(), "sec -ret");
  EXPECT_EQ(f.form.focus(), 5u);
}

// One letter per cell of row y from `from` to `to` for its attributes (a terminal without
// colours shows no colour, whatever a cell holds): '.' none, 'u' underline, 'r' reverse, 'R'
// reverse and underline, 'B' bold and reverse, 'b' bold, 'U' bold and underline, '?' other.
std::string attrs(const ui::CellBuffer& b, int y, int from, int to) {
  std::string out;
  for (int x = from; x <= to; ++x) {
    const term::Style& s = b.at(x, y).style;
    switch (s.attrs) {
      case term::kAttrNone:
        out += '.';
        break;
      case term::kAttrUnderline:
        out += 'u';
        break;
      case term::kAttrReverse:
        out += 'r';
        break;
      case term::kAttrReverse | term::kAttrUnderline:
        out += 'R';
        break;
      case term::kAttrReverse | term::kAttrBold:
        out += 'B';
        break;
      case term::kAttrBold:
        out += 'b';
        break;
      case term::kAttrBold | term::kAttrUnderline:
        out += 'U';
        break;
      default:
        out += '?';
    }
  }
  return out;
}

TEST(FormDisplay, WithoutColoursFieldsAndFocusAreMarkedWithAttributes) {
  ui::Display mono;
  mono.colors = 0;
  DbForm f;
  f.form.setDisplay(mono);
  ui::CellBuffer b = f.draw(30, 14);  // fields 13 cells wide, columns 15..27
  EXPECT_EQ(attrs(b, 2, 0, 29), "...............RRRRRRRRRRRRR..");  // focused: reverse too
  EXPECT_EQ(attrs(b, 4, 0, 29), "...............uuuuuuuuuuuuu..");
  EXPECT_EQ(attrs(b, 10, 0, 29), "..............................");  // buttons: plain
  f.form.setFocus(f.form.button(1));
  b = f.draw(30, 14);
  EXPECT_EQ(attrs(b, 2, 0, 29), "...............uuuuuuuuuuuuu..");
  EXPECT_EQ(attrs(b, 10, 0, 29), "...........rrrrrrrr...........");
  EXPECT_EQ(b.rowText(10), "║   Save     Quit            ║");
  EXPECT_FALSE(b.cursor());
  // Where the cursor cannot be hidden it stands on the focused button's label.
  ui::Display vt100 = mono;
  vt100.hideCursor = false;
  f.form.setDisplay(vt100);
  EXPECT_EQ(f.draw(30, 14).cursor(), (ui::Point{13, 10}));
  EXPECT_EQ(f.draw(16, 14).cursor(), (ui::Point{13, 10}));  // Quit cut after "Q"
  f.form.setFocus(f.form.item(1));
  EXPECT_EQ(f.draw(30, 14).cursor(), (ui::Point{15, 4}));

  // Where a terminal lacks an attribute, another one marks the same thing.
  const struct {
    bool bold, underline, reverse;
    char field, focusedField, focusedButton;
  } fallbacks[] = {
      {true, false, true, 'r', 'B', 'r'},
      {true, true, false, 'u', 'U', 'b'},
      {false, false, false, '.', '.', '.'},
  };
  for (const auto& c : fallbacks) {
    ui::Display d = mono;
    d.bold = c.bold;
    d.underline = c.underline;
    d.reverse = c.reverse;
    DbForm g;
    g.form.setDisplay(d);
    b = g.draw(30, 14);
    EXPECT_EQ(attrs(b, 2, 15, 15), std::string(1, c.focusedField));
    EXPECT_EQ(attrs(b, 4, 15, 15), std::string(1, c.field));
    g.form.setFocus(g.form.button(0));
    b = g.draw(30, 14);
    EXPECT_EQ(attrs(b, 10, 2, 2), std::string(1, c.focusedButton));
  }
}

TEST(FormDisplay, ColoursStayWhereTheTerminalHasThem) {
  ui::Display colour;
  colour.colors = 8;
  DbForm plain, told;
  told.form.setDisplay(colour);
  ui::CellBuffer a = plain.draw(80, 24), b = told.draw(80, 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 80; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }
}

TEST(FormDisplay, AnAsciiLocaleCutsTheTitleWithAnAsciiMark) {
  ui::Display ascii;
  ascii.asciiOnly = true;
  DbForm f;
  f.form.setDisplay(ascii);
  EXPECT_EQ(f.draw(16, 24).rowText(0), "╔define databa$╗");  // the border goes out as ASCII
  EXPECT_EQ(f.draw(17, 3).rowText(0), "╔define database╗");
}

}  // namespace

/*
 * Exercises ui::Form by drawing it into an in-memory ui::CellBuffer and comparing pictures, and by
 * feeding it keys, clicks and pastes and reading back focus, field text, insertion point and press
 * counts. A drawn buffer is read twice: textPicture gives the characters, stylePicture gives one
 * letter per cell, so a mismatch shows up as a difference between two screens. Most tests go
 * through DbForm, whose draw() first hands the form its area. A click is resolved against the area
 * last given, so the mouse tests call draw() or setArea() beforehand; keys and pastes need
 * neither. Focus is one index that counts the fields first (0 to 3 in DbForm) and then the buttons
 * (4 and 5).
 */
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

// The styles the pictures are decoded against. They are spelled out here instead of being taken
// from the form, so a change to the form's colours fails the colour pictures until these values
// are changed as well.
constexpr Style kBorder{15, term::kDefaultColor, 0};
constexpr Style kTitle{11, term::kDefaultColor, 0};
constexpr Style kGray{term::kDefaultColor, 8, 0};
constexpr Style kLabel{11, 8, 0};
constexpr Style kBlue{15, 12, 0};   // fields and buttons
// This is kBlue with its first two values swapped, so the focused button shows as the inverse of
// the others.
constexpr Style kWhite{12, 15, 0};  // the focused button

// The screen as text, one line per row, starting with a line break so that a picture in a raw
// string can begin on the line after its quote.
std::string textPicture(const ui::CellBuffer& b) {
  // Comparing with a raw string is exact: this leading break pairs with the one after the opening
  // parenthesis, and the break after the last row pairs with the one before the closing
  // parenthesis. Dropping either would make every picture test fail.
  std::string out = "\n";
  for (int y = 0; y < b.height(); ++y) out += b.rowText(y) + "\n";
  return out;
}

// The screen as one letter per cell for its style, laid out as textPicture lays out the text.
std::string stylePicture(const ui::CellBuffer& b, char (*letter)(const Style&)) {
  // Both pictures share the leading break and the break after each row, so row y stands on the
  // same line in each. Here a cell is exactly one byte, whereas a border character in the text
  // picture takes several, so columns can be counted directly in this one.
  std::string out = "\n";
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) out += letter(b.at(x, y).style);
    out += '\n';
  }
  return out;
}

// The colours of a colour terminal: 'b' border, 't' title, '.' gray, 'l' label, 'B' blue (fields
// and buttons), 'W' white (the focused button), '?' anything else.
char colourLetter(const Style& s) {
  // A cell that matches no entry becomes '?', a letter that no expected picture contains. An
  // unexpected style therefore fails the comparison instead of passing as a neighbouring one.
  const std::pair<Style, char> legend[] = {{kBorder, 'b'}, {kTitle, 't'}, {kGray, '.'},
                                           {kLabel, 'l'},  {kBlue, 'B'},  {kWhite, 'W'}};
  for (const auto& [style, letter] : legend) {
    if (s == style) return letter;
  }
  return '?';
}

// The attributes alone (a terminal without colours shows no colour, whatever a cell holds):
// '.' none, 'u' underline, 'r' reverse, 'R' reverse and underline, 'B' bold and reverse, 'b'
// bold, 'U' bold and underline, '?' other.
char attributeLetter(const Style& s) {
  // The cases compare the whole attribute value and do not test single bits. Reverse with
  // underline is 'R' and not 'r', and a mix that is not listed, such as bold, underline and
  // reverse together, falls through to '?'.
  switch (s.attrs) {
    case term::kAttrNone:
      return '.';
    case term::kAttrUnderline:
      return 'u';
    case term::kAttrReverse:
      return 'r';
    case term::kAttrReverse | term::kAttrUnderline:
      return 'R';
    case term::kAttrReverse | term::kAttrBold:
      return 'B';
    case term::kAttrBold:
      return 'b';
    case term::kAttrBold | term::kAttrUnderline:
      return 'U';
    default:
      return '?';
  }
}

// The two wrappers differ only in the decoder they pass. Use colours() for a form drawn with
// colours, and attributes() for one told that the terminal has none, where the colour values left
// in a cell do not matter.
std::string colours(const ui::CellBuffer& b) { return stylePicture(b, colourLetter); }
std::string attributes(const ui::CellBuffer& b) { return stylePicture(b, attributeLetter); }

// The border and one blank margin take two cells on each side, so the content starts at column 2,
// row 2 and is 80 - 4 = 76 wide. The label column is the longest label plus a blank, 12 + 1 = 13,
// which puts the fields at column 15 and leaves them 76 - 13 = 63 cells, up to column 77. Items
// stand two rows apart: fields on rows 2, 4, 6 and 8, buttons on row 10.
TEST(FormLayout, FullSizeAt80x24) {
  DbForm f;
  ui::CellBuffer b = f.draw(80, 24);
  EXPECT_EQ(textPicture(b), R"(
╔define database═══════════════════════════════════════════════════════════════╗
║                                                                              ║
║ hostname                                                                     ║
║                                                                              ║
║ databaseName                                                                 ║
║                                                                              ║
║ username                                                                     ║
║                                                                              ║
║ password                                                                     ║
║                                                                              ║
║   Save     Quit                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)");
  EXPECT_EQ(colours(b), R"(
btttttttttttttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.BBBBBBBB.BBBBBBBB............................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
b..............................................................................b
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)");
  // A new form has its focus on the first field. That field is empty, so the insertion point is on
  // its first cell.
  EXPECT_EQ(b.cursor(), (ui::Point{15, 2}));
}

// Sixty columns leave 56 of content, and 56 - 13 = 43 for a field. Thirteen rows are the fewest
// that hold the whole form: the content is rows 2 to 10, and the buttons are on row 10. Other
// tests draw 13 rows for the same reason, to keep the picture short without moving any row.
TEST(FormLayout, SixtyColumnsMakeFieldsFortyThreeWide) {
  DbForm f;
  ui::CellBuffer b = f.draw(60, 13);
  EXPECT_EQ(textPicture(b), R"(
╔define database═══════════════════════════════════════════╗
║                                                          ║
║ hostname                                                 ║
║                                                          ║
║ databaseName                                             ║
║                                                          ║
║ username                                                 ║
║                                                          ║
║ password                                                 ║
║                                                          ║
║   Save     Quit                                          ║
║                                                          ║
╚══════════════════════════════════════════════════════════╝
)");
  EXPECT_EQ(colours(b), R"(
btttttttttttttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
b..........................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..........................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..........................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..........................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..........................................................b
b.BBBBBBBB.BBBBBBBB........................................b
b..........................................................b
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)");
}

TEST(FormLayout, SixteenColumnsCutTheTitle) {
  // No room for a field; Quit is cut at the inner edge.
  DbForm f;
  // The content is 16 - 4 = 12 cells wide, columns 2 to 13. The label column alone wants 13, so
  // nothing is left for a field, and Quit, which starts at column 11, keeps only its two leading
  // blanks and the "Q". The title has 14 cells between the corners for its 15 characters, so 13 of
  // them are kept and the last cell shows the ellipsis.
  ui::CellBuffer b = f.draw(16, 13);
  EXPECT_EQ(textPicture(b), R"(
╔define databa…╗
║              ║
║ hostname     ║
║              ║
║ databaseName ║
║              ║
║ username     ║
║              ║
║ password     ║
║              ║
║   Save     Q ║
║              ║
╚══════════════╝
)");
  EXPECT_EQ(colours(b), R"(
bttttttttttttttb
b..............b
b.llllllllllll.b
b..............b
b.llllllllllll.b
b..............b
b.llllllllllll.b
b..............b
b.llllllllllll.b
b..............b
b.BBBBBBBB.BBB.b
b..............b
bbbbbbbbbbbbbbbb
)");
  // The focus is on hostname, but that field has no cells here, so there is no place to put a
  // cursor.
  EXPECT_FALSE(b.cursor());
}

// The content is 96 cells wide and would leave 83 for a field, so this shows that the width stops
// at 63 instead of growing with the terminal.
TEST(FormLayout, AHundredColumnsStillShowSixtyThreeCellFields) {
  // Seventy characters in the password field: its last 62 marks and the insertion point after
  // them fill the 63 cells; the rest of the row is the gray of the form.
  DbForm f;
  // Focus has to move to the password first, because a paste goes into whichever field has it.
  f.form.setFocus(f.form.item(3));
  f.form.handlePaste(std::string(70, 'p'));
  ui::CellBuffer b = f.draw(100, 13);
  EXPECT_EQ(textPicture(b), R"(
╔define database═══════════════════════════════════════════════════════════════════════════════════╗
║                                                                                                  ║
║ hostname                                                                                         ║
║                                                                                                  ║
║ databaseName                                                                                     ║
║                                                                                                  ║
║ username                                                                                         ║
║                                                                                                  ║
║ password     **************************************************************                      ║
║                                                                                                  ║
║   Save     Quit                                                                                  ║
║                                                                                                  ║
╚══════════════════════════════════════════════════════════════════════════════════════════════════╝
)");
  EXPECT_EQ(colours(b), R"(
btttttttttttttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
b..................................................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.....................b
b..................................................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.....................b
b..................................................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.....................b
b..................................................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.....................b
b..................................................................................................b
b.BBBBBBBB.BBBBBBBB................................................................................b
b..................................................................................................b
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)");
  // The field starts at column 15 and 62 marks precede the insertion point: 15 + 62 = 77, the last
  // cell of the field.
  EXPECT_EQ(b.cursor(), (ui::Point{77, 8}));
}

// Seventeen columns leave exactly 15 cells between the corners, the length of the title. This is
// the boundary to the sixteen column test above, where the title is cut.
TEST(FormLayout, TitleThatFitsIsWhole) {
  DbForm f;
  ui::CellBuffer b = f.draw(17, 3);
  EXPECT_EQ(b.rowText(0), "╔define database╗");
  // Eight columns leave six cells between the corners. Centred, "ab" has (6 - 2) / 2 = 2 border
  // cells on either side; aligned right, all four spare cells come before it.
  f.form.frame().setTitleAlign(ui::kAlignCenter).setTitle("ab");
  b = f.draw(8, 3);
  EXPECT_EQ(b.rowText(0), "╔══ab══╗");
  f.form.frame().setTitleAlign(ui::kAlignRight);
  b = f.draw(8, 3);
  EXPECT_EQ(b.rowText(0), "╔════ab╗");
}

TEST(FormLayout, ShortTerminalMovesRowsUpToTheFocus) {
  // Inner rows 2 to 7: hostname fits where it is; the margin row stays empty.
  constexpr std::string_view kUnmoved = R"(
╔define database═══════════════════════════════════════════════════════════════╗
║                                                                              ║
║ hostname                                                                     ║
║                                                                              ║
║ databaseName                                                                 ║
║                                                                              ║
║ username                                                                     ║
║                                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)";
  DbForm f;
  // Ten rows leave a content of six, rows 2 to 7. The password would be on row 8 and the buttons
  // on row 10, so both are left out instead of being drawn over the margin.
  ui::CellBuffer b = f.draw(80, 10);
  EXPECT_EQ(textPicture(b), kUnmoved);
  EXPECT_EQ(colours(b), R"(
btttttttttttttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b..............................................................................b
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)");
  // Save, on row 10 at full height, moves up to the last inner row; rows moved above row 2 are
  // not shown.
  f.form.setFocus(f.form.button(0));
  // Save has to move from row 10 to row 7, so every item moves up by 3: password from 8 to 5,
  // username from 6 to 3. databaseName would land on row 1, in the margin, and is dropped along
  // with hostname. The blank row 2 is the gap that stood above username.
  b = f.draw(80, 10);
  EXPECT_EQ(textPicture(b), R"(
╔define database═══════════════════════════════════════════════════════════════╗
║                                                                              ║
║                                                                              ║
║ username                                                                     ║
║                                                                              ║
║ password                                                                     ║
║                                                                              ║
║   Save     Quit                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)");
  EXPECT_EQ(colours(b), R"(
btttttttttttttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
b..............................................................................b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.WWWWWWWW.BBBBBBBB............................................................b
b..............................................................................b
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)");
  // With the focus on a button there is no insertion point to show, and a default display lets the
  // cursor be hidden.
  EXPECT_FALSE(b.cursor());
  // username, on row 6, fits: nothing moves.
  f.form.setFocus(f.form.item(2));
  // The shift is worked out anew from the current focus and is not kept from the previous draw, so
  // the rows return to their unmoved places here.
  b = f.draw(80, 10);
  EXPECT_EQ(textPicture(b), kUnmoved);
  EXPECT_EQ(b.cursor(), (ui::Point{15, 6}));
}

// Tries all 36 sizes from 0x0 to 5x5, where border, margin and content do not all fit and computed
// widths and heights can reach zero or below. Nothing is compared: the test passes when each draw
// returns.
TEST(FormLayout, TinyTerminalsDoNotBreak) {
  DbForm f;
  for (int w = 0; w < 6; ++w) {
    for (int h = 0; h < 6; ++h) f.draw(w, h);
  }
}

TEST(FormLayout, PasswordShowsMarksAndLongTextScrolls) {
  // One mark per code point (the accent too); the end of the host name is in view, with the
  // insertion point on the field's last cell.
  DbForm f;
  f.form.item(3).setText("se\u0301cret");
  // 73 characters do not fit in 63 cells. One cell is kept for the insertion point after the text,
  // so the last 62 characters are in view: 59 times 'a' and then "XYZ".
  f.form.item(0).setText(std::string(70, 'a') + "XYZ");
  ui::CellBuffer b = f.draw(80, 13);
  EXPECT_EQ(textPicture(b), R"(
╔define database═══════════════════════════════════════════════════════════════╗
║                                                                              ║
║ hostname     aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaXYZ  ║
║                                                                              ║
║ databaseName                                                                 ║
║                                                                              ║
║ username                                                                     ║
║                                                                              ║
║ password     *******                                                         ║
║                                                                              ║
║   Save     Quit                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)");
  EXPECT_EQ(colours(b), R"(
btttttttttttttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.BBBBBBBB.BBBBBBBB............................................................b
b..............................................................................b
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)");
  EXPECT_EQ(b.cursor(), (ui::Point{77, 2}));
  // Scrolling only chooses what is drawn. The size is in bytes, which equals the number of
  // characters because this text is ASCII.
  EXPECT_EQ(f.form.item(0).text().size(), 73u);  // the text stays whole
}

// Four fields and two buttons make six stops. The focus is recorded before each Tab, so the
// seventh entry, pushed after the loop, is the one that proves the wrap from the last button to
// the first field.
TEST(FormKeys, FocusOrderWrapsBothWays) {
  DbForm f;
  std::vector<size_t> order;
  for (int i = 0; i < 6; ++i) {
    order.push_back(f.form.focus());
    f.form.handleKey(key(Key::Tab));
  }
  order.push_back(f.form.focus());
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 0}));
  // Backtab from the first field wraps to the last button, the reverse of the step just recorded.
  f.form.handleKey(key(Key::Backtab));
  EXPECT_EQ(f.form.focus(), 5u);
  f.form.handleKey(key(Key::Backtab));
  EXPECT_EQ(f.form.focus(), 4u);
}

TEST(FormKeys, EnterWalksToSaveAndPressesIt) {
  DbForm f;
  // Looping over a std::string leaves out the terminating zero, which a loop over the bare literal
  // would hand to the form as one more key.
  for (char c : std::string("db.local")) f.form.handleKey(ch(static_cast<char32_t>(c)));
  // Enter in a field only moves the focus on: 0, 1, 2, 3 and then 4, which is Save. The fourth
  // Enter arrives at the button without pressing it; it takes a fifth, below, to do that.
  for (int i = 0; i < 4; ++i) f.form.handleKey(key(Key::Enter));
  EXPECT_EQ(f.form.focus(), 4u);
  EXPECT_EQ(f.saves, 0);
  f.form.handleKey(key(Key::Enter));
  EXPECT_EQ(f.saves, 1);
  EXPECT_EQ(f.form.item(0).text(), "db.local");
  f.form.setFocus(f.form.button(1));
  f.form.handleKey(key(Key::Enter));
  // Pressing Quit only adds to the counter, since DbForm installs counting handlers. The form
  // itself does not end anything.
  EXPECT_EQ(f.quits, 1);
}

TEST(FormKeys, EscapeUpDownAndButtons) {
  DbForm f;
  f.form.handleKey(ch('h'));
  f.form.setFocus(f.form.item(2));
  f.form.handleKey(ch('u'));
  // The arrows are sent from a middle field, where either one would have somewhere to go if it
  // moved the focus. Their effects could cancel out over the pair, so what is checked is the focus
  // after both.
  f.form.handleKey(key(Key::Up));
  f.form.handleKey(key(Key::Down));
  EXPECT_EQ(f.form.focus(), 2u);
  // Escape returns to the first field from a field and, below, from a button. It neither clears
  // the text nor presses anything, as the texts and the counters further down confirm.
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
  // The sum covers both counters in one check. They only ever count up, so zero means that neither
  // button was pressed.
  EXPECT_EQ(f.saves + f.quits, 0);
  ui::CellBuffer b = f.draw(80, 13);
  EXPECT_EQ(textPicture(b), R"(
╔define database═══════════════════════════════════════════════════════════════╗
║                                                                              ║
║ hostname     h                                                               ║
║                                                                              ║
║ databaseName                                                                 ║
║                                                                              ║
║ username     u                                                               ║
║                                                                              ║
║ password                                                                     ║
║                                                                              ║
║   Save     Quit                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝
)");
  EXPECT_EQ(colours(b), R"(
btttttttttttttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.lllllllllllllBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB.b
b..............................................................................b
b.WWWWWWWW.BBBBBBBB............................................................b
b..............................................................................b
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)");
  EXPECT_FALSE(b.cursor());
}

TEST(FormMouse, ClicksFocusPlaceAndPress) {
  DbForm f;
  // Setting the text leaves the insertion point after its last character, so the clicks below
  // start from position 6.
  f.form.item(1).setText("abcdef");
  // The buffer is thrown away. The call is made for the area that draw() gives the form, against
  // which the clicks are resolved.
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
  // Quit covers columns 11 to 18, so column 12 is on the blank beside its label, which counts as
  // part of the button. The same holds for Save below, clicked on its very first cell.
  f.form.handleMouse(ui::MouseAction::Click, 12, 10);
  EXPECT_EQ(f.form.focus(), 5u);
  EXPECT_EQ(f.quits, 1);
  f.form.handleMouse(ui::MouseAction::Click, 2, 10);
  EXPECT_EQ(f.saves, 1);
}

// Places are computed from the area and do not depend on a frame having been drawn, so setArea
// alone is enough for clicks on a field and on a button.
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
  // The label column is one character plus a blank, 2 cells, so with the content starting at
  // column 2 the field starts at column 4. Ten cells wide, it ends at 13, while the content runs
  // on to column 37.
  narrow.addInputField("a", "abcdef", 10);
  narrow.frame().setBorder(true);
  ui::CellBuffer b(40, 10);
  narrow.setArea(b.bounds());
  narrow.draw(b, b.bounds());
  // Starting from position 0 makes sure that the 6 expected next is the work of the click.
  narrow.item(0).editor().moveHome();
  narrow.handleMouse(ui::MouseAction::Click, 30, 2);  // field is columns 4..13
  EXPECT_EQ(narrow.item(0).editor().cursor(), 6u);
  // Column 5 is the second cell of the field, so the insertion point goes before the 'b'.
  narrow.handleMouse(ui::MouseAction::Click, 5, 2);
  EXPECT_EQ(narrow.item(0).editor().cursor(), 1u);
}

}  // namespace

namespace {

using keys::ch;
using keys::key;
using term::Key;
using testing_form::DbForm;

// Of the two accessors, the one that matches the kind of the focused element gives its address and
// the other gives null. Callers can thus ask what has the focus without knowing how many fields
// come before the buttons.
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

// An index names a place in the focus order and not the order of adding. The button is index 0
// while it is alone and becomes 1 once the field exists. Code that adds fields later should
// therefore name a button by reference, as setFocus(form.button(0)) does, and not by a number kept
// from before.
TEST(FormFocus, FieldsAddedAfterButtonsStillComeFirst) {
  ui::Form form;
  int pressed = 0;
  form.addButton("OK", [&] { ++pressed; });
  form.addInputField("a", "", 10);
  form.setFocus(1);
  EXPECT_EQ(form.focusedButton(), &form.button(0));
  // The button is the last stop, so Tab wraps to the field although the field was added later.
  form.handleKey(key(Key::Tab));
  EXPECT_EQ(form.focusedField(), &form.item(0));
}

// Places follow from the area and the focus alone; drawing and clicks read the same ones.
TEST(FormLayout, PlacesFromTheAreaAlone) {
  DbForm f;
  // layout() takes the area as an argument, so this works on a form that has neither been drawn
  // nor been given an area.
  ui::Form::Layout l = f.form.layout(ui::Rect{0, 0, 80, 24});
  EXPECT_EQ(l.content, (ui::Rect{2, 2, 76, 20}));
  EXPECT_EQ(l.labelWidth, 13);
  // An assertion and not an expectation, because the lines below index into the vector and must
  // not run if it is shorter.
  ASSERT_EQ(l.places.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.places[i].y, 2 + 2 * i);
    EXPECT_EQ(l.places[i].fieldX, 15);
    EXPECT_EQ(l.places[i].fieldWidth, 63);
  }
  // Each button is its four-letter label with two blanks on either side, 8 cells. Save covers
  // columns 2 to 9, one cell is left free, and Quit starts at 11.
  EXPECT_EQ(l.places[4].visible, (ui::Rect{2, 10, 8, 1}));
  EXPECT_EQ(l.places[5].visible, (ui::Rect{11, 10, 8, 1}));
  // Too short: the rows move up with the focus, and a click lands where Save now is.
  f.form.setFocus(f.form.button(0));
  // The same shift of 3 as in the drawn picture of this size: hostname would be at 2 - 3 = -1 and
  // is not shown, the password goes from 8 to 5, and the buttons from 10 to 7.
  l = f.form.layout(ui::Rect{0, 0, 80, 10});
  EXPECT_FALSE(l.places[0].shown);
  EXPECT_EQ(l.places[3].y, 5);
  EXPECT_EQ(l.places[4].visible, (ui::Rect{2, 7, 8, 1}));
  // layout() was asked about an area without giving it to the form. The click needs the form
  // itself to have the short area, which draw() sets.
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
  // The text is 103 characters long and the last 62 are in view, so the first cell shows character
  // 103 - 62 = 41. The click is 59 cells further, on character 100, which is the 'X'. Positions
  // left over from the empty field that was drawn would give a different answer.
  f.form.handleMouse(ui::MouseAction::Click, 15 + 59, 2);  // the view ends in "XYZ "
  EXPECT_EQ(f.form.item(0).editor().cursor(), 100u);
}

// One paste and the text the field should then hold. The strings end at their first zero byte, so
// a case cannot contain one.
struct PasteCase {
  // Shown when a case fails, and also searched for the word "mark" by the loop, so renaming a case
  // or adding one with that word changes what is typed before the paste.
  const char* name;
  const char* pasted;
  const char* want;
};

// Two literals are split in mid-text because a \x escape takes as many hex digits as follow it:
// "\x85c" and "\xffb" would each be read as one escape. In the escape case only the control
// character goes and the printable "[201~" after it stays. In the invalid case the unfinished
// two-byte sequence at the end gives one U+FFFD, not two.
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
    // The combining accent needs a character already in the field to join, so "xe" is typed first.
    // The accent then attaches to the 'e' across the boundary between typed and pasted text.
    if (std::string(c.name).find("mark") != std::string::npos) {
      f.form.handleKey(ch('x'));
      f.form.handleKey(ch('e'));
    }
    // True says that a field took the paste. The test for buttons below gets false.
    EXPECT_TRUE(f.form.handlePaste(c.pasted));
    EXPECT_EQ(f.form.item(0).text(), c.want);
    EXPECT_EQ(f.form.focus(), 0u);
    // The insertion point ends up after the pasted text. Comparing with the editor's own size()
    // avoids counting by hand in the cases with accents and replacement characters.
    EXPECT_EQ(f.form.item(0).editor().cursor(), f.form.item(0).editor().size());
    // The pasted line breaks must not act as Enter: that would move the focus, checked above, or
    // press a button, checked here.
    EXPECT_EQ(f.saves + f.quits, 0);
  }
}

TEST(FormPaste, InTheMiddleAndOntoButtons) {
  DbForm f;
  f.form.setFocus(f.form.item(3));
  f.form.handlePaste("secret");
  // Three steps left from the end of "secret" put the insertion point at 3, between "sec" and
  // "ret".
  for (int i = 0; i < 3; ++i) f.form.handleKey(key(Key::Left));
  // The two line breaks are dropped and the tab becomes a blank, so two characters go in and the
  // insertion point moves from 3 to 5.
  f.form.handlePaste("\r\n\t-");
  EXPECT_EQ(f.form.item(3).text(), "sec -ret");
  EXPECT_EQ(f.form.item(3).editor().cursor(), 5u);
  for (size_t button : {4u, 5u}) {
    f.form.setFocus(button);
    // With a button focused the paste is refused as a whole: the 'x' does not reach the field that
    // had the focus before, and the line breaks do not press the button.
    EXPECT_FALSE(f.form.handlePaste("x\r\r\n"));
  }
  EXPECT_EQ(f.saves + f.quits, 0);
  EXPECT_EQ(f.form.item(3).text(), "sec -ret");
  EXPECT_EQ(f.form.focus(), 5u);
}

// Where a terminal without colours marks the form on 30x14 (fields 13 cells wide, columns 15
// to 27), in attribute letters with three stand-ins: 'F' the focused field, 'f' the other
// fields, 'S' the focused button.
constexpr std::string_view kMarksOnHostname = R"(
..............................
..............................
...............FFFFFFFFFFFFF..
..............................
...............fffffffffffff..
..............................
...............fffffffffffff..
..............................
...............fffffffffffff..
..............................
..............................
..............................
..............................
..............................
)";
// Same fields as above, but none has the focus, so all four are 'f'. Quit is marked on its full 8
// cells, columns 11 to 18. Save stays '.', as a button without the focus carries no attribute.
constexpr std::string_view kMarksOnQuit = R"(
..............................
..............................
...............fffffffffffff..
..............................
...............fffffffffffff..
..............................
...............fffffffffffff..
..............................
...............fffffffffffff..
..............................
...........SSSSSSSS...........
..............................
..............................
..............................
)";

// `layout` with its stand-ins replaced by the letters a display marks them with.
std::string marked(std::string_view layout, char focusedField, char field, char focusedButton) {
  std::string out(layout);
  // The three checks run one after another on the same character, so a letter just put in is
  // tested again. A replacement of 'f' or 'S' could thus be replaced a second time; the letters
  // attributeLetter returns include neither.
  for (char& c : out) {
    if (c == 'F') c = focusedField;
    if (c == 'f') c = field;
    if (c == 'S') c = focusedButton;
  }
  return out;
}

TEST(FormDisplay, WithoutColoursFieldsAndFocusAreMarkedWithAttributes) {
  ui::Display mono;
  // Only the colour count is changed. The other settings keep their defaults, which let the form
  // use underline and reverse and hide the cursor, as the expectations below rely on.
  mono.colors = 0;
  DbForm f;
  f.form.setDisplay(mono);
  ui::CellBuffer b = f.draw(30, 14);
  // The focused field is reversed too; the buttons are plain.
  EXPECT_EQ(attributes(b), marked(kMarksOnHostname, 'R', 'u', 'r'));
  f.form.setFocus(f.form.button(1));
  b = f.draw(30, 14);
  EXPECT_EQ(textPicture(b), R"(
╔define database═════════════╗
║                            ║
║ hostname                   ║
║                            ║
║ databaseName               ║
║                            ║
║ username                   ║
║                            ║
║ password                   ║
║                            ║
║   Save     Quit            ║
║                            ║
║                            ║
╚════════════════════════════╝
)");
  // The picture has no 'F', so the 'R' passed here has no effect; it is given only because
  // marked() takes all three letters.
  EXPECT_EQ(attributes(b), marked(kMarksOnQuit, 'R', 'u', 'r'));
  EXPECT_FALSE(b.cursor());
  // Where the cursor cannot be hidden it stands on the focused button's label.
  ui::Display vt100 = mono;
  vt100.hideCursor = false;
  f.form.setDisplay(vt100);
  // Quit starts at column 11 and has two blanks before its label, so the 'Q' is at column 13.
  EXPECT_EQ(f.draw(30, 14).cursor(), (ui::Point{13, 10}));
  // At 16 columns the content ends at column 13, which is the last cell of Quit still in view, so
  // the cursor just fits.
  EXPECT_EQ(f.draw(16, 14).cursor(), (ui::Point{13, 10}));  // Quit cut after "Q"
  f.form.setFocus(f.form.item(1));
  // A focused field keeps the cursor at its insertion point whether or not the cursor can be
  // hidden: databaseName is empty, so that is its first cell.
  EXPECT_EQ(f.draw(30, 14).cursor(), (ui::Point{15, 4}));

  // Where a terminal lacks an attribute, another one marks the same thing.
  const struct {
    // What the terminal can do. Each row of the table takes away underline, reverse or all three.
    bool bold, underline, reverse;
    // The letters expected from attributeLetter. Without underline, fields are reversed and the
    // focused one is bold as well. Without reverse, fields stay underlined, the focused one adds
    // bold, and the focused button is bold alone. With no attributes at all, nothing can be marked
    // and every cell is '.'.
    char field, focusedField, focusedButton;
  } fallbacks[] = {
      {true, false, true, 'r', 'B', 'r'},
      {true, true, false, 'u', 'U', 'b'},
      {false, false, false, '.', '.', '.'},
  };
  for (const auto& c : fallbacks) {
    // The focused field's letter differs in each row (B, U and '.'), so it is enough to tell which
    // row failed.
    SCOPED_TRACE(std::string(1, c.focusedField));
    ui::Display d = mono;
    d.bold = c.bold;
    d.underline = c.underline;
    d.reverse = c.reverse;
    // A new form for each row starts with the focus on hostname, as the first picture needs. The
    // form f above has been left on databaseName.
    DbForm g;
    g.form.setDisplay(d);
    // marked() takes the focused field's letter before that of the other fields, while the table
    // lists them the other way round, so the members are passed by name in a different order.
    EXPECT_EQ(attributes(g.draw(30, 14)),
              marked(kMarksOnHostname, c.focusedField, c.field, c.focusedButton));
    g.form.setFocus(g.form.button(1));
    EXPECT_EQ(attributes(g.draw(30, 14)),
              marked(kMarksOnQuit, c.focusedField, c.field, c.focusedButton));
  }
}

// One form is never told about its display and the other is told of eight colours. Equal buffers
// show that the form replaces colours with attributes only when there are none, and does not adapt
// its styles to a small palette itself.
TEST(FormDisplay, ColoursStayWhereTheTerminalHasThem) {
  ui::Display colour;
  colour.colors = 8;
  DbForm plain, told;
  told.form.setDisplay(colour);
  ui::CellBuffer a = plain.draw(80, 24), b = told.draw(80, 24);
  for (int y = 0; y < 24; ++y) {
    // Whole cells are compared, and the assertion ends the test at the first difference with its
    // column and row, where an expectation could report up to 1920 of them.
    for (int x = 0; x < 80; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }
}

// The ellipsis is not an ASCII character, so '$' takes its place in the one cell kept for the
// mark: 13 characters of the title and then '$' fill the 14 cells. At 17 columns the title fits
// and no mark is drawn.
TEST(FormDisplay, AnAsciiLocaleCutsTheTitleWithAnAsciiMark) {
  ui::Display ascii;
  ascii.asciiOnly = true;
  DbForm f;
  f.form.setDisplay(ascii);
  EXPECT_EQ(f.draw(16, 24).rowText(0), "╔define databa$╗");  // the border goes out as ASCII
  EXPECT_EQ(f.draw(17, 3).rowText(0), "╔define database╗");
}

}  // namespace

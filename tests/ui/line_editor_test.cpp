/*
 * Drives the line editor through ui::InputField with key events, and directly through its own
 * methods. Fixed cases check editing keys, scrolling, masking and column lookup; two long
 * pseudo-random runs compare the editor at each step with an independent answer, either a fresh
 * split of the whole text or a vector of characters edited in parallel. Positions count grapheme
 * clusters, while columns count terminal cells. To read a view, layout runs first and the same
 * width then goes to forEachVisible or indexAtColumn.
 */
#include "ui/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "keys.h"
#include "ui/input_field.h"

namespace {

using keys::alt;
using keys::ch;
using keys::ctrl;
using keys::key;
using term::Key;

// All keys of a row are sent before anything is checked, so want and cursor describe only the
// final state.
struct EditCase {
  const char* name;
  const char* text;  // before the keys; the insertion point starts at its end
  std::vector<term::KeyEvent> keys;
  const char* want;
  size_t cursor;  // in characters (grapheme clusters)
};

// Words in "foo bar  baz" start at 0, 4 and 9, which are the stops the alt-b and alt-f rows
// expect.
TEST(LineEditor, EditingKeys) {
  const EditCase cases[] = {
      {"typing", "", {ch('a'), ch('b'), ch('c')}, "abc", 3},
      {"insert in the middle", "abc", {key(Key::Left), key(Key::Left), ch('X')}, "aXbc", 2},
      {"wide and emoji typed",
       "",
       {ch(U'\u4e16'), ch(U'\U0001F600'), ch('x')},
       "\u4e16\U0001F600x",
       3},
      {"left skips a whole combined character",
       "e\u0301x",
       {key(Key::Left), key(Key::Left)},
       "e\u0301x",
       0},
      {"backspace deletes base and marks",
       "e\u0301x",
       {key(Key::Left), key(Key::Backspace)},
       "x",
       0},
      {"a typed mark joins the character before", "ab", {ch(U'\u0301')}, "ab\u0301", 2},
      {"a base typed before a lone mark takes it",
       "\u0301",
       {key(Key::Home), ch('e')},
       "e\u0301",
       1},
      {"two regional indicators make one flag",
       "",
       {ch(U'\U0001F1E9'), ch(U'\U0001F1EA'), key(Key::Left)},
       "\U0001F1E9\U0001F1EA",
       0},
      {"delete a wide character",
       "a\u4e16b",
       {key(Key::Left), key(Key::Left), key(Key::Delete)},
       "ab",
       1},
      {"delete a ZWJ sequence whole",
       "\U0001F468\u200D\U0001F469 x",
       {key(Key::Home), key(Key::Delete)},
       " x",
       0},
      {"deleting between two parts that join mends them",
       "e\u200B\u0301",
       {key(Key::Left), key(Key::Backspace)},
       "e\u0301",
       1},
      {"backspace and ctrl-h at the start do nothing",
       "ab",
       {key(Key::Home), key(Key::Backspace), ctrl('h')},
       "ab",
       0},
      {"ctrl-h is backspace", "ab", {ctrl('h')}, "a", 1},
      {"home keys",
       "abc",
       {key(Key::Home), ch('1'), ctrl('a'), ch('2'), alt('a'), ch('3')},
       "321abc",
       1},
      {"end keys",
       "abc",
       {key(Key::Home), key(Key::End), ch('1'), ctrl('a'), ctrl('e'), ch('2'), ctrl('a'), alt('e'),
        ch('3')},
       "abc123",
       6},
      {"alt-b and alt-left to word starts", "foo bar  baz", {alt('b')}, "foo bar  baz", 9},
      {"alt-b twice", "foo bar  baz", {alt('b'), key(Key::Left, true)}, "foo bar  baz", 4},
      {"alt-left from inside a word",
       "foo bar",
       {key(Key::Left), key(Key::Left, true)},
       "foo bar",
       4},
      {"alt-f past word and blanks", "foo bar  baz", {key(Key::Home), alt('f')}, "foo bar  baz", 4},
      {"alt-right twice",
       "foo bar  baz",
       {key(Key::Home), alt('f'), key(Key::Right, true)},
       "foo bar  baz",
       9},
      {"alt-f at the end stays", "foo", {alt('f')}, "foo", 3},
      {"ctrl-w deletes the word and its trailing blanks", "foo bar  ", {ctrl('w')}, "foo ", 4},
      {"ctrl-w inside a word",
       "foo barbaz",
       {key(Key::Left), key(Key::Left), key(Key::Left), ctrl('w')},
       "foo baz",
       4},
      {"ctrl-k deletes to the end",
       "hello world",
       {key(Key::Home), key(Key::Right), key(Key::Right), ctrl('k')},
       "he",
       2},
      {"ctrl-u deletes everything", "hello world", {key(Key::Left), ctrl('u')}, "", 0},
      {"alt with another letter types it", "", {alt('x'), alt('A')}, "xA", 2},
      {"ctrl keys outside the table do nothing", "ab", {ctrl('z'), ctrl('\\'), ctrl('c')}, "ab", 2},
      {"blanks are kept", "", {ch(' '), ch(' ')}, "  ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::InputField field("label", c.text, 63);
    // The result is ignored because some rows send keys the field does not take, such as
    // ctrl('z'), for which handleKey returns false.
    for (const auto& k : c.keys) field.handleKey(k);
    EXPECT_EQ(field.text(), c.want);
    EXPECT_EQ(field.editor().cursor(), c.cursor);
  }
}

TEST(LineEditor, KeysThatAreNotEditing) {
  ui::InputField field("label", "ab", 63);
  EXPECT_FALSE(field.handleKey(key(Key::Up)));
  EXPECT_FALSE(field.handleKey(key(Key::Down)));
  EXPECT_FALSE(field.handleKey(ctrl('z')));
  EXPECT_FALSE(field.handleKey(key(Key::F1)));
  EXPECT_EQ(field.text(), "ab");
}

// The visible part of the text, as drawn into a field `width` cells wide.
std::string visible(ui::LineEditor& e, int width) {
  // layout must run before the read. The view it leaves is where the next call starts from, which
  // the scroll test relies on.
  e.layout(width);
  std::string out;
  e.forEachVisible(width, [&](std::string_view bytes, int) { out += bytes; });
  return out;
}

TEST(LineEditor, ScrollKeepsTheInsertionPointInView) {
  ui::LineEditor e;
  e.setText("abcdefghij");  // insertion point at the end, which needs a cell of its own
  // The insertion point sits after ten letters, so the view starts at 6: g to j fill columns 0 to
  // 3 and column 4 is left for it.
  EXPECT_EQ(visible(e, 5), "ghij");
  EXPECT_EQ(e.cursorColumn(), 4);
  e.moveHome();
  EXPECT_EQ(visible(e, 5), "abcde");
  EXPECT_EQ(e.cursorColumn(), 0);
  // Six steps reach index 6, outside a view that starts at 0. Starting at 2 puts it in the last
  // column, 6 - 2 = 4.
  for (int i = 0; i < 6; ++i) e.moveRight();
  EXPECT_EQ(visible(e, 5), "cdefg");  // moved just far enough
  EXPECT_EQ(e.cursorColumn(), 4);
  e.moveLeft();
  EXPECT_EQ(visible(e, 5), "cdefg");  // inside the view: no scrolling
  // The insertion point is at 5, so "abcde" remains. With its own cell that needs six columns, and
  // the view start drops from 2 to 1.
  e.deleteToEnd();
  EXPECT_EQ(visible(e, 5), "bcde");  // shorter text: the view shows as much as fits
  e.setText("ab");
  EXPECT_EQ(visible(e, 5), "ab");
  // A wide character that does not fit at the right edge is left out, not split.
  e.setText("\u4e16\u4e16\u4e16");
  e.moveHome();
  // Two characters take four cells; the third would need columns 4 and 5 of a field that ends at
  // 4.
  EXPECT_EQ(visible(e, 5), "\u4e16\u4e16");
}

TEST(LineEditor, MaskShowsOneMarkPerCodePoint) {
  ui::LineEditor e("*");
  e.setText("pa\u0301ss");  // 4 characters, 5 code points
  EXPECT_EQ(visible(e, 20), "*****");
  // Under a mask the column counts code points, so the combining mark adds one, while text() still
  // returns the real string.
  EXPECT_EQ(e.cursorColumn(), 5);
  EXPECT_EQ(e.text(), "pa\u0301ss");
}

TEST(LineEditor, ColumnToCharacter) {
  ui::LineEditor e;
  e.setText("a\u4e16bc");
  // The a takes column 0, the wide character 1 and 2, b 3 and c 4, so index 4 is the end of the
  // text.
  e.layout(10);
  EXPECT_EQ(e.indexAtColumn(10, 0), 0u);
  EXPECT_EQ(e.indexAtColumn(10, 1), 1u);
  EXPECT_EQ(e.indexAtColumn(10, 2), 1u);  // second half of the wide character
  EXPECT_EQ(e.indexAtColumn(10, 3), 2u);
  EXPECT_EQ(e.indexAtColumn(10, 9), 4u);  // past the text: the end
}

}  // namespace

namespace {

// The clusters the editor holds, in order, read through a copy so the editor is not moved.
std::vector<std::string> heldClusters(const ui::LineEditor& editor) {
  ui::LineEditor copy = editor;
  copy.moveHome();
  // Far wider than the texts built here, so after moveHome a single view covers all the clusters.
  constexpr int kWide = 1 << 30;
  copy.layout(kWide);
  std::vector<std::string> out;
  copy.forEachVisible(kWide, [&](std::string_view bytes, int) { out.emplace_back(bytes); });
  return out;
}

// Edits touch only the clusters next to the insertion point; whatever the sequence of edits,
// the result must split exactly as the whole text does.
TEST(LineEditor, LocalEditsSegmentLikeTheWholeText) {
  // Marks, joiners, Hangul jamo, regional indicators and a skin tone can join their neighbours,
  // while the blank and U+200B keep clusters apart. One insertion or deletion can therefore merge
  // or split clusters on either side of the insertion point.
  const char32_t alphabet[] = {U'a',          U' ',          U'\u0301',     U'\u200D',
                               U'\U0001F468', U'\u4e16',     U'\u200B',     U'\uFE0F',
                               U'\u2764',     U'\u1100',     U'\u1161',     U'\u11A8',
                               U'e',          U'\U0001F1E6', U'\U0001F1E7', U'\U0001F3FB'};
  // A fixed seed repeats the same edits on every run, so a reported round and step can be reached
  // again. It is not reset between rounds, which keeps them different.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 500; ++round) {
    ui::LineEditor e;
    for (int step = 0; step < 60; ++step) {
      // Insertion gets three of the eight outcomes. Moves and deletions have no guard, so they
      // also run on an empty editor and at both ends of the text.
      switch (next() % 8) {
        case 0:
        case 1:
        case 2:
          e.insert(alphabet[next() % std::size(alphabet)]);
          break;
        case 3:
          e.moveLeft();
          break;
        case 4:
          e.moveRight();
          break;
        case 5:
          e.backspace();
          break;
        case 6:
          e.deleteForward();
          break;
        case 7:
          next() % 2 ? e.moveWordLeft() : e.deleteWordBefore();
          break;
      }
      // The string stays alive through the loop below, which reads its clusters as string_views
      // and copies them into want.
      std::string text = e.text();
      std::vector<std::string> want;
      for (std::string_view c : ui::splitClusters(text)) want.emplace_back(c);
      ASSERT_EQ(heldClusters(e), want) << "round " << round << " step " << step;
      ASSERT_LE(e.cursor(), e.size());
    }
  }
}

}  // namespace

namespace {

// A long text spans many blocks of the editor: every edit, move and view must read as it does
// on a plain list of characters, wherever the block edges fall.
TEST(LineEditor, LongTextsEditLikeAPlainList) {
  // None of these pieces joins with a neighbour, so splitting each piece alone gives the same
  // characters as splitting the whole text. A combining mark here would break the model.
  const char* const pieces[] = {"a", "b", " ", "\u4e16", "xy z"};
  std::vector<std::string> model;  // one character each
  size_t cursor = 0;
  ui::LineEditor e;
  uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  // Callers check the bounds before calling, since the index is used as it is.
  auto isBlank = [&](size_t i) { return model[i] == " "; };
  for (int step = 0; step < 6000; ++step) {
    // A branch whose guard fails, such as backspace at 0, edits nothing, but the checks after the
    // chain still run.
    uint32_t op = next() % 16;
    if (op < 7) {
      std::string piece = pieces[next() % std::size(pieces)];
      // One insertion in eight repeats its piece 150 times, up to 600 characters for "xy z", so
      // the text grows past single blocks.
      if (next() % 8 == 0) {
        std::string many;
        for (int i = 0; i < 150; ++i) many += piece;
        piece = many;
      }
      e.insertText(piece);
      for (std::string_view c : ui::splitClusters(piece)) {
        // Advancing the cursor with each character keeps them in order: from 2, "xy z" lands at 2
        // to 5 and the cursor ends at 6.
        model.insert(model.begin() + static_cast<long>(cursor++), std::string(c));
      }
    } else if (op == 7) {
      // The target can be one past the end. The model takes the editor's position capped at its
      // own size, so a cursor left beyond the end fails the check below.
      e.moveTo(next() % (model.size() + 2));
      cursor = std::min<size_t>(e.cursor(), model.size());
    } else if (op == 8) {
      e.moveHome();
      cursor = 0;
    } else if (op == 9) {
      e.moveEnd();
      cursor = model.size();
    } else if (op == 10 && cursor > 0) {
      e.backspace();
      model.erase(model.begin() + static_cast<long>(--cursor));
    } else if (op == 11 && cursor < model.size()) {
      e.deleteForward();
      model.erase(model.begin() + static_cast<long>(cursor));
    } else if (op == 12) {
      // Blanks go first, then the word: from 5 in "a b  " the model stops at 2.
      e.moveWordLeft();
      while (cursor > 0 && isBlank(cursor - 1)) --cursor;
      while (cursor > 0 && !isBlank(cursor - 1)) --cursor;
    } else if (op == 13) {
      // Here the word goes first, then the blanks after it: from 0 in "a b" the model stops at 2.
      e.moveWordRight();
      while (cursor < model.size() && !isBlank(cursor)) ++cursor;
      while (cursor < model.size() && isBlank(cursor)) ++cursor;
    } else if (op == 14) {
      // The same scan as moving a word left, but in a separate variable because the erase needs
      // both ends of the range.
      size_t start = cursor;
      while (start > 0 && isBlank(start - 1)) --start;
      while (start > 0 && !isBlank(start - 1)) --start;
      e.deleteWordBefore();
      model.erase(model.begin() + static_cast<long>(start),
                  model.begin() + static_cast<long>(cursor));
      // Set only after the erase, which uses the old cursor as the end of its range.
      cursor = start;
    } else if (op == 15 && next() % 16 == 0) {
      // The second draw brings this down to about one step in 256, which leaves the text room to
      // grow long.
      e.deleteToEnd();
      model.resize(cursor);
    }
    ASSERT_EQ(e.size(), model.size()) << step;
    ASSERT_EQ(e.cursor(), cursor) << step;
    // Size and cursor are compared at every step; the costlier text and view checks run at step 0
    // and each 97th step after it.
    if (step % 97 != 0) continue;
    std::string text;
    for (const std::string& c : model) text += c;
    ASSERT_EQ(e.text(), text) << step;
    // The view of a 40-cell field ends at the insertion point or shows all that follows it,
    // and a click on the insertion point's column lands on it.
    e.layout(40);
    int column = e.cursorColumn();
    ASSERT_GE(column, 0);
    // The insertion point needs a cell inside the field even at the end of the text, so 39 is the
    // last column allowed.
    ASSERT_LE(column, 39);
    ASSERT_EQ(e.indexAtColumn(40, column), cursor) << step;
  }
}

}  // namespace

#pragma once
// The text of one input line and its insertion point, edited by grapheme cluster.
//
// The text is kept as a list of blocks of clusters (a few hundred clusters each), every block
// knowing its count and the sum of its widths, and the insertion point is an index into it.
// Typing and deleting touch one block and re-segment only the clusters next to the change;
// moving to the start, the end or a clicked character only sets the index; and the visible part
// of a long text is found by adding block sums. So a key costs about the same in a text of a
// hundred characters as in one of a hundred thousand. Only whole-text operations (text(),
// setText(), deleting a long stretch) walk the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class LineEditor {
 public:
  /// `mask` empty shows the text as it is; otherwise every code point shows as `mask` (one
  /// cell wide).
  explicit LineEditor(std::string mask = {});

  /// Replaces the text; the insertion point goes to its end.
  void setText(std::string_view text);
  /// The whole text.
  std::string text() const;
  bool empty() const { return size_ == 0; }
  /// Number of clusters, and the insertion point as a cluster index (0..size()).
  size_t size() const { return size_; }
  size_t cursor() const { return cursor_; }
  bool masked() const { return !mask_.empty(); }

  /// Inserts one code point at the insertion point and moves past it. A mark or joiner joins
  /// the character before it; the insertion point then stays behind the joined character.
  /// Control characters are not inserted.
  void insert(char32_t cp);
  /// Inserts valid UTF-8 text without control characters at the insertion point and moves
  /// past it, as typing it code point by code point would.
  void insertText(std::string_view text);

  void moveLeft();
  void moveRight();
  void moveHome();
  void moveEnd();
  /// To the start of the word before the insertion point (blanks before it skipped).
  void moveWordLeft();
  /// Past the word after the insertion point and the blanks that follow it.
  void moveWordRight();
  /// To cluster index `index` (clamped to the text).
  void moveTo(size_t index);

  /// Deletes the character before / after the insertion point.
  void backspace();
  void deleteForward();
  /// Deletes from the insertion point to the end.
  void deleteToEnd();
  /// Deletes the whole text.
  void deleteAll();
  /// Deletes the word before the insertion point together with the blanks between it and the
  /// insertion point.
  void deleteWordBefore();

  /// Fits the visible part to a field `width` cells wide: the insertion point stays in view
  /// (it needs one cell of its own), and the view shows as much text as it can.
  void layout(int width);
  /// Cells from the start of the view to the insertion point (valid after layout()).
  int cursorColumn() const;
  /// The cluster index under column `column` of the view; size() when past the text.
  size_t indexAtColumn(int width, int column) const;
  /// Calls `draw(bytes, cells)` for each cell group of the view from its left edge, as long
  /// as it fits in `width` cells; masked text gives one mask per code point.
  template <class Draw>
  void forEachVisible(int width, Draw draw) const;

 private:
  struct Cluster {
    std::string bytes;
    uint32_t width = 0;  // cells shown (for masked text: code points times the mask width)
  };
  struct Block {
    std::vector<Cluster> clusters;
    uint64_t width = 0;  // sum over its clusters
  };
  // A cluster's place: its block and its index in it.
  struct Pos {
    size_t block = 0;
    size_t offset = 0;
  };

  Cluster make(std::string_view bytes) const;
  Pos locate(size_t index) const;
  const Cluster& at(size_t index) const;
  const Cluster& at(Pos pos) const { return blocks_[pos.block].clusters[pos.offset]; }
  // The position after `pos`; past the last cluster it is {blocks_.size(), 0}.
  Pos next(Pos pos) const;
  // Cells taken by the clusters before `index`.
  uint64_t widthBefore(size_t index) const;
  // The smallest index whose widthBefore reaches `target` (at most size()).
  size_t firstReaching(uint64_t target) const;
  // Replaces clusters [from, to) by `clusters`.
  void replace(size_t from, size_t to, std::vector<Cluster> clusters);
  // Segments the clusters [from, to) again with `middle` put in at the insertion point (which
  // lies in that range), then puts the insertion point `after` the inserted text or where it
  // was. Where a cluster ends depends on what comes before it, so the change may carry on into
  // the clusters after `to`.
  void resegment(size_t from, size_t to, std::string_view middle);
  // Rejoins the clusters on both sides of the insertion point after a deletion.
  void mendJoint();
  // The start of the word before `index`, with the blanks between it and `index`.
  size_t wordStartBefore(size_t index) const;

  std::string mask_;
  std::vector<Block> blocks_;
  size_t size_ = 0;
  size_t cursor_ = 0;
  size_t scroll_ = 0;  // cluster index of the first visible cluster
};

template <class Draw>
void LineEditor::forEachVisible(int width, Draw draw) const {
  int used = 0;
  for (Pos p = locate(scroll_); p.block < blocks_.size(); p = next(p)) {
    const Cluster& c = at(p);
    if (masked()) {
      for (uint32_t k = 0; k < c.width; ++k) {
        if (used + 1 > width) return;
        draw(std::string_view(mask_), 1);
        ++used;
      }
      continue;
    }
    if (used + static_cast<int>(c.width) > width) return;
    draw(std::string_view(c.bytes), static_cast<int>(c.width));
    used += static_cast<int>(c.width);
  }
}

}  // namespace ui
